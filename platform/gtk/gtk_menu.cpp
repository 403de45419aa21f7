#include "platform/gtk/gtk_menu.h"

#include <webkit/webkit.h>

#include <array>
#include <memory>
#include <string_view>

#include "platform/gtk/app_presentation.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/window_chrome.h"
#include "platform/menu_texts.h"
#include "platform/user_dirs.h"

namespace dorvi::platform::gtk {

namespace {

constexpr const char* kMenuStateKey = "dorvi-menu-state";

struct MenuState {
  std::string product_name;
  std::string version;
  MenuActions actions;
};

MenuState& menu_state(gpointer app) {
  return *static_cast<MenuState*>(g_object_get_data(G_OBJECT(app), kMenuStateKey));
}

GtkWindow* active_window(gpointer app) {
  return gtk_application_get_active_window(GTK_APPLICATION(app));
}

// The chrome (menu bar, web view, find bar) of the active window, if it is a web window.
WindowChrome* active_chrome(gpointer app) { return WindowChrome::of(active_window(app)); }

void editing(gpointer app, const char* command) {
  WindowChrome* chrome = active_chrome(app);
  if (WebKitWebView* view = chrome ? chrome->web_view() : nullptr)
    webkit_web_view_execute_editing_command(view, command);
}

// The menu's actions; each is called with the application as its data.
template <void (*Do)(gpointer app)>
constexpr GActionEntry action(const char* name) {
  GActionEntry entry{};  // no parameter, no state
  entry.name = name;
  entry.activate = +[](GSimpleAction*, GVariant*, gpointer app) { Do(app); };
  return entry;
}

template <void (WindowChrome::*Do)()>
void on_chrome(gpointer app) {
  if (WindowChrome* chrome = active_chrome(app)) (chrome->*Do)();
}

template <void (*Do)(GtkWindow*)>
void on_window(gpointer app) {
  if (GtkWindow* window = active_window(app)) Do(window);
}

void toggle_fullscreen(GtkWindow* w) {
  gtk_window_is_fullscreen(w) ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
}

void toggle_maximized(GtkWindow* w) {
  gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
}

void reset_zoom(gpointer app) {
  if (WindowChrome* chrome = active_chrome(app)) chrome->set_zoom(1.0);
}

template <const char* Command>
void edit(gpointer app) {
  editing(app, Command);
}

constexpr char kUndo[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char kRedo[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char kCut[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char kCopy[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char kPaste[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char kSelectAll[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

void about(gpointer app) {
  const MenuState& state = menu_state(app);
  show_about(active_window(app), state.product_name, state.version);
}

void quit(gpointer app) { menu_state(app).actions.quit(); }

const GActionEntry kActions[] = {
    action<about>("about"),
    action<on_window<gtk_window_minimize>>("hide"),
    action<quit>("quit"),
    action<on_window<gtk_window_close>>("close-window"),
    action<edit<kUndo>>("undo"),
    action<edit<kRedo>>("redo"),
    action<edit<kCut>>("cut"),
    action<edit<kCopy>>("copy"),
    action<edit<kPaste>>("paste"),
    action<edit<kSelectAll>>("select-all"),
    action<on_window<toggle_fullscreen>>("fullscreen"),
    // The View menu's page items: back and forward (enabled by the window while there is
    // somewhere to go), zoom (remembered with the window state), reload, find.
    action<on_chrome<&WindowChrome::go_back>>("back"),
    action<on_chrome<&WindowChrome::go_forward>>("forward"),
    action<on_chrome<&WindowChrome::zoom_in>>("zoom-in"),
    action<on_chrome<&WindowChrome::zoom_out>>("zoom-out"),
    action<reset_zoom>("zoom-reset"),
    action<on_chrome<&WindowChrome::reload>>("reload"),
    action<on_chrome<&WindowChrome::open_find_bar>>("find"),
    action<on_window<gtk_window_minimize>>("minimize"),
    action<on_window<toggle_maximized>>("zoom"),
};

// Who answers an item's keys: the application, whose action they are bound to, or the web
// view, which handles the editing keys natively in every text field (the menu only shows
// them there).
enum class Keys { app, page };

using MenuTitle = std::string_view MenuTexts::*;
constexpr MenuTitle kProductMenu = nullptr;  // titled with the product's name

// One item of the menu bar. The first accelerator is the one the menu shows.
struct MenuItem {
  MenuTitle menu;
  int section;  // items of one menu with the same number share a section
  std::string_view MenuTexts::* label;
  const char* action;  // of the application ("app.<action>")
  Keys keys;
  std::array<const char*, 5> accelerators;  // null-terminated
};

using T = MenuTexts;
constexpr MenuItem kMenuBar[] = {
    {kProductMenu, 0, &T::about, "about", Keys::app, {}},
    {kProductMenu, 0, &T::check_for_updates, "check-for-updates", Keys::app, {}},
    // Forgets the answers given to the site's requests for the camera, the microphone, the
    // screen, the location and the clipboard, after asking.
    {kProductMenu, 1, &T::reset_site_permissions, "reset-site-permissions", Keys::app, {}},
    // No Services and no Hide Others: Linux desktops have no services menu to offer, and
    // hiding every other application's windows is the window manager's business, not an
    // app's. Hide has no shortcut: Ctrl+H stays with the page (find and replace, history).
    {kProductMenu, 2, &T::hide, "hide", Keys::app, {}},
    {kProductMenu, 3, &T::quit, "quit", Keys::app, {"<Control>q"}},

    {&T::file, 0, &T::close_window, "close-window", Keys::app, {"<Control>w"}},

    {&T::edit, 0, &T::undo, "undo", Keys::page, {"<Control>z"}},
    {&T::edit, 0, &T::redo, "redo", Keys::page, {"<Shift><Control>z"}},
    {&T::edit, 1, &T::cut, "cut", Keys::page, {"<Control>x"}},
    {&T::edit, 1, &T::copy, "copy", Keys::page, {"<Control>c"}},
    {&T::edit, 1, &T::paste, "paste", Keys::page, {"<Control>v"}},
    {&T::edit, 1, &T::select_all, "select-all", Keys::page, {"<Control>a"}},

    // As in browsers: Alt+arrow (also on the keypad) and the keyboards' own back and forward
    // keys; the window takes them before the page (window_chrome.cpp), whose engine would
    // scroll with them. Not Backspace, which browsers gave up for it: it lost what the user
    // had typed.
    {&T::view, 0, &T::back, "back", Keys::app, {"<Alt>Left", "<Alt>KP_Left", "Back"}},
    {&T::view, 0, &T::forward, "forward", Keys::app, {"<Alt>Right", "<Alt>KP_Right", "Forward"}},
    // Every key that reads "+" on common layouts, with or without Shift, and the keypad.
    {&T::view,
     1,
     &T::zoom_in,
     "zoom-in",
     Keys::app,
     {"<Control>plus", "<Control>equal", "<Control><Shift>plus", "<Control>KP_Add"}},
    {&T::view, 1, &T::zoom_out, "zoom-out", Keys::app, {"<Control>minus", "<Control>KP_Subtract"}},
    {&T::view, 1, &T::actual_size, "zoom-reset", Keys::app, {"<Control>0", "<Control>KP_0"}},
    {&T::view, 2, &T::reload, "reload", Keys::app, {"<Control>r", "F5"}},
    {&T::view, 2, &T::find, "find", Keys::app, {"<Control>f"}},
    {&T::view, 3, &T::toggle_full_screen, "fullscreen", Keys::app, {"F11"}},

    // The desktop's word for the window's size: "Zoom" would read as the page zoom above.
    {&T::window, 0, &T::minimize, "minimize", Keys::app, {"<Control>m"}},
    {&T::window, 0, &T::maximize, "zoom", Keys::app, {}},
    {&T::window, 1, &T::close_window, "close-window", Keys::app, {"<Control>w"}},

    {&T::help, 0, &T::product_help, "help", Keys::app, {}},
};

// A popover menu is at least as tall as the slider of its (overlay) scroll bar, which left
// an empty strip under the single item of File and Help. A menu that scrolls still shows
// its slider, sized to the menu.
void fit_short_menus() {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  load_css(css.get(), "popover.menu scrollbar.vertical slider { min-height: 0; }");
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(css.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Appends a new empty menu (or section) to `parent`, which keeps it, and returns it.
GMenu* append_menu(GMenu* parent, const char* title) {
  GObjectPtr<GMenu> menu(g_menu_new());
  if (title) {
    g_menu_append_submenu(parent, title, G_MENU_MODEL(menu.get()));
  } else {
    g_menu_append_section(parent, nullptr, G_MENU_MODEL(menu.get()));
  }
  return menu.get();
}

// The menu bar, in the user's language (by the same rule as the pages' and the update
// dialog's texts); binds the keys of the items whose keys are the application's.
GObjectPtr<GMenu> build_menu_bar(GtkApplication* app, const std::string& product_name) {
  const MenuTexts texts = menu_texts(system_locale());
  GObjectPtr<GMenu> bar(g_menu_new());
  const MenuItem* previous = nullptr;
  GMenu* menu = nullptr;
  GMenu* section = nullptr;
  for (const MenuItem& item : kMenuBar) {
    if (!previous || previous->menu != item.menu) {
      const std::string title(item.menu ? texts.*item.menu : product_name);
      menu = append_menu(bar.get(), title.c_str());
      section = nullptr;
    }
    if (!section || previous->section != item.section) section = append_menu(menu, nullptr);
    previous = &item;

    const std::string action = std::string("app.") + item.action;
    GObjectPtr<GMenuItem> entry(
        g_menu_item_new(fill_in(texts.*item.label, product_name).c_str(), action.c_str()));
    if (item.accelerators[0])
      g_menu_item_set_attribute(entry.get(), "accel", "s", item.accelerators[0]);
    g_menu_append_item(section, entry.get());
    if (item.keys == Keys::app && item.accelerators[0])
      gtk_application_set_accels_for_action(app, action.c_str(), item.accelerators.data());
  }
  return bar;
}

}  // namespace

GMenuModel* install_default_menu(GtkApplication* app, const std::string& product_name,
                                 const std::string& version, MenuActions actions) {
  keep_on(app, kMenuStateKey,
          std::make_unique<MenuState>(product_name, version, std::move(actions)));
  g_action_map_add_action_entries(G_ACTION_MAP(app), kActions, G_N_ELEMENTS(kActions), app);
  // Nowhere to go until a window's page has a history.
  for (const char* name : {"back", "forward"}) {
    g_simple_action_set_enabled(
        G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(app), name)), FALSE);
  }
  install_presentation_actions(app);
  fit_short_menus();
  return G_MENU_MODEL(build_menu_bar(app, product_name).release());
}

}  // namespace dorvi::platform::gtk
