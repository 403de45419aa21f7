#include "platform/gtk/gtk_menu.h"

#include <webkit/webkit.h>

#include <utility>
#include <vector>

#include "platform/gtk/app_presentation.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/window_chrome.h"
#include "platform/menu_texts.h"
#include "platform/user_dirs.h"

namespace dorvi::platform::gtk {

namespace {

struct MenuState {
  std::string product_name;
  std::string version;
  MenuActions actions;
};

GtkWindow* active_window(GtkApplication* app) { return gtk_application_get_active_window(app); }

// The chrome (menu bar, web view, find bar) of the active window, if it is a web window.
WindowChrome* active_chrome(GtkApplication* app) { return WindowChrome::of(active_window(app)); }

WebKitWebView* active_web_view(GtkApplication* app) {
  WindowChrome* chrome = active_chrome(app);
  return chrome ? chrome->web_view() : nullptr;
}

void add_item(GMenu* section, std::string_view label, const char* action, const char* accel) {
  const std::string text(label);
  GMenuItem* item = g_menu_item_new(text.c_str(), action);
  if (accel) g_menu_item_set_attribute(item, "accel", "s", accel);
  g_menu_append_item(section, item);
  g_object_unref(item);
}

GMenu* submenu(GMenu* bar, std::string_view label) {
  GMenu* menu = g_menu_new();
  g_menu_append_submenu(bar, std::string(label).c_str(), G_MENU_MODEL(menu));
  g_object_unref(menu);  // the bar keeps it
  return menu;
}

GMenu* section(GMenu* menu) {
  GMenu* s = g_menu_new();
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
  return s;
}

void editing(GtkApplication* app, const char* command) {
  if (WebKitWebView* view = active_web_view(app)) {
    webkit_web_view_execute_editing_command(view, command);
  }
}

}  // namespace

GMenuModel* install_default_menu(GtkApplication* app, const std::string& product_name,
                                 const std::string& version, MenuActions actions) {
  auto* state = new MenuState{product_name, version, std::move(actions)};
  g_object_set_data_full(
      G_OBJECT(app), "dorvi-menu-state", state,
      +[](gpointer p) { delete static_cast<MenuState*>(p); });

  using Handler = void (*)(GSimpleAction*, GVariant*, gpointer);
  struct ActionEntry {
    const char* name;
    Handler handler;
  };
  const ActionEntry entries[] = {
      {"about",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         auto* a = GTK_APPLICATION(p);
         auto* s = static_cast<MenuState*>(g_object_get_data(G_OBJECT(a), "dorvi-menu-state"));
         show_about(active_window(a), s->product_name, s->version);
       }},
      {"hide",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (GtkWindow* w = active_window(GTK_APPLICATION(p))) gtk_window_minimize(w);
       }},
      {"quit",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         auto* s = static_cast<MenuState*>(g_object_get_data(G_OBJECT(p), "dorvi-menu-state"));
         s->actions.quit();
       }},
      {"close-window",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (GtkWindow* w = active_window(GTK_APPLICATION(p))) gtk_window_close(w);
       }},
      {"undo", +[](GSimpleAction*, GVariant*,
                   gpointer p) { editing(GTK_APPLICATION(p), WEBKIT_EDITING_COMMAND_UNDO); }},
      {"redo", +[](GSimpleAction*, GVariant*,
                   gpointer p) { editing(GTK_APPLICATION(p), WEBKIT_EDITING_COMMAND_REDO); }},
      {"cut", +[](GSimpleAction*, GVariant*,
                  gpointer p) { editing(GTK_APPLICATION(p), WEBKIT_EDITING_COMMAND_CUT); }},
      {"copy", +[](GSimpleAction*, GVariant*,
                   gpointer p) { editing(GTK_APPLICATION(p), WEBKIT_EDITING_COMMAND_COPY); }},
      {"paste", +[](GSimpleAction*, GVariant*,
                    gpointer p) { editing(GTK_APPLICATION(p), WEBKIT_EDITING_COMMAND_PASTE); }},
      {"select-all",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         editing(GTK_APPLICATION(p), WEBKIT_EDITING_COMMAND_SELECT_ALL);
       }},
      {"fullscreen",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         GtkWindow* w = active_window(GTK_APPLICATION(p));
         if (!w) return;
         if (gtk_window_is_fullscreen(w)) {
           gtk_window_unfullscreen(w);
         } else {
           gtk_window_fullscreen(w);
         }
       }},
      // The View menu's page items: zoom (remembered with the window state), reload, find.
      {"zoom-in",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (WindowChrome* c = active_chrome(GTK_APPLICATION(p))) c->zoom_in();
       }},
      {"zoom-out",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (WindowChrome* c = active_chrome(GTK_APPLICATION(p))) c->zoom_out();
       }},
      {"zoom-reset",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (WindowChrome* c = active_chrome(GTK_APPLICATION(p))) c->set_zoom(1.0);
       }},
      {"reload",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (WindowChrome* c = active_chrome(GTK_APPLICATION(p))) c->reload();
       }},
      {"find",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (WindowChrome* c = active_chrome(GTK_APPLICATION(p))) c->open_find_bar();
       }},
      {"minimize",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         if (GtkWindow* w = active_window(GTK_APPLICATION(p))) gtk_window_minimize(w);
       }},
      {"zoom",
       +[](GSimpleAction*, GVariant*, gpointer p) {
         GtkWindow* w = active_window(GTK_APPLICATION(p));
         if (!w) return;
         if (gtk_window_is_maximized(w)) {
           gtk_window_unmaximize(w);
         } else {
           gtk_window_maximize(w);
         }
       }},
  };
  for (const auto& entry : entries) {
    GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(entry.handler), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
  }
  install_presentation_actions(app);

  // Window-level shortcuts. Editing shortcuts stay with the web view, which handles them
  // natively in every text field; the menu only shows them.
  // Ctrl+H stays with the page (find and replace, history): Hide has no shortcut.
  const std::pair<const char*, std::vector<const char*>> accels[] = {
      {"app.quit", {"<Control>q"}},
      {"app.close-window", {"<Control>w"}},
      {"app.fullscreen", {"F11"}},
      {"app.minimize", {"<Control>m"}},
      // Every key that reads "+" on common layouts, with or without Shift, and the keypad.
      {"app.zoom-in",
       {"<Control>plus", "<Control>equal", "<Control><Shift>plus", "<Control>KP_Add"}},
      {"app.zoom-out", {"<Control>minus", "<Control>KP_Subtract"}},
      {"app.zoom-reset", {"<Control>0", "<Control>KP_0"}},
      {"app.reload", {"<Control>r", "F5"}},
      {"app.find", {"<Control>f"}},
  };
  for (const auto& [action, list] : accels) {
    std::vector<const char*> terminated(list);
    terminated.push_back(nullptr);
    gtk_application_set_accels_for_action(app, action, terminated.data());
  }

  // In the user's language, by the same rule as the pages' and the update dialog's texts.
  const MenuTexts t = menu_texts(system_locale());
  const auto named = [&](std::string_view text) { return fill_in(text, product_name); };
  // A popover menu is at least as tall as the slider of its (overlay) scroll bar, which
  // left an empty strip under the single item of File and Help. A menu that scrolls still
  // shows its slider, sized to the menu.
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(),
                                  "popover.menu scrollbar.vertical slider { min-height: 0; }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(css.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GMenu* bar = g_menu_new();
  GMenu* product = submenu(bar, product_name);
  GMenu* about = section(product);
  add_item(about, named(t.about), "app.about", nullptr);
  add_item(about, t.check_for_updates, "app.check-for-updates", nullptr);
  // No Services and no Hide Others: Linux desktops have no services menu to offer, and
  // hiding every other application's windows is the window manager's business, not an app's.
  add_item(section(product), named(t.hide), "app.hide", nullptr);
  add_item(section(product), named(t.quit), "app.quit", "<Control>q");

  GMenu* file = submenu(bar, t.file);
  add_item(file, t.close_window, "app.close-window", "<Control>w");

  GMenu* edit = submenu(bar, t.edit);
  GMenu* history = section(edit);
  add_item(history, t.undo, "app.undo", "<Control>z");
  add_item(history, t.redo, "app.redo", "<Shift><Control>z");
  GMenu* clipboard = section(edit);
  add_item(clipboard, t.cut, "app.cut", "<Control>x");
  add_item(clipboard, t.copy, "app.copy", "<Control>c");
  add_item(clipboard, t.paste, "app.paste", "<Control>v");
  add_item(clipboard, t.select_all, "app.select-all", "<Control>a");

  GMenu* view = submenu(bar, t.view);
  GMenu* zoom = section(view);
  add_item(zoom, t.zoom_in, "app.zoom-in", "<Control>plus");
  add_item(zoom, t.zoom_out, "app.zoom-out", "<Control>minus");
  add_item(zoom, t.actual_size, "app.zoom-reset", "<Control>0");
  GMenu* page = section(view);
  add_item(page, t.reload, "app.reload", "<Control>r");
  add_item(page, t.find, "app.find", "<Control>f");
  add_item(section(view), t.toggle_full_screen, "app.fullscreen", "F11");

  // The desktop's word for the window's size: "Zoom" would read as the page zoom above.
  GMenu* window = submenu(bar, t.window);
  GMenu* arrange = section(window);
  add_item(arrange, t.minimize, "app.minimize", "<Control>m");
  add_item(arrange, t.maximize, "app.zoom", nullptr);
  add_item(section(window), t.close_window, "app.close-window", "<Control>w");

  GMenu* help = submenu(bar, t.help);
  add_item(help, named(t.product_help), "app.help", nullptr);
  return G_MENU_MODEL(bar);
}

}  // namespace dorvi::platform::gtk
