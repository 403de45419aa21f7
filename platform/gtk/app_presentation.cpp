#include "platform/gtk/app_presentation.h"

#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "platform/menu_texts.h"
#include "platform/user_dirs.h"

namespace dorvi::platform::gtk {

namespace {

struct Presentation {
  AppPresentation info;
  GObjectListPtr icons;        // GdkTexture*, smallest first
  GtkWindow* about = nullptr;  // weak: the open About window
};

// Main thread only; set once by the setup operation.
Presentation& presentation() {
  static Presentation* p = new Presentation;  // lives as long as the process
  return *p;
}

int by_width(gconstpointer a, gconstpointer b) {
  return gdk_texture_get_width(GDK_TEXTURE(const_cast<void*>(a))) -
         gdk_texture_get_width(GDK_TEXTURE(const_cast<void*>(b)));
}

void set_toplevel_icons(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface && GDK_IS_TOPLEVEL(surface) && presentation().icons.get()) {
    gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), presentation().icons.get());
  }
}

}  // namespace

void install_presentation_actions(GtkApplication* app) {
  const GActionEntry actions[] = {
      {"check-for-updates",
       +[](GSimpleAction*, GVariant*, gpointer) {
         if (auto& run = presentation().info.check_for_updates) run();
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"reset-site-permissions",
       +[](GSimpleAction*, GVariant*, gpointer) {
         if (auto& run = presentation().info.reset_site_permissions) run();
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"help",
       +[](GSimpleAction*, GVariant*, gpointer) {
         const std::string& url = presentation().info.help_url;
         if (url.empty()) return;
         // The default browser, never a shell: the address is a fixed https URL.
         GError* raw_error = nullptr;
         g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
         const GErrorPtr error(raw_error);  // the browser tells the user itself
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app), actions, G_N_ELEMENTS(actions), nullptr);
  // Until the application says how it checks, and how it forgets.
  for (const char* name : {"check-for-updates", "reset-site-permissions"}) {
    g_simple_action_set_enabled(
        G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(app), name)), FALSE);
  }
}

void set_presentation(GtkApplication* app, AppPresentation info) {
  Presentation& p = presentation();
  p.icons.reset();
  for (const auto& png : info.icon_pngs) {
    const GBytesPtr bytes(g_bytes_new(png.data(), png.size()));
    if (GObjectPtr<GdkTexture> texture{gdk_texture_new_from_bytes(bytes.get(), nullptr)})
      p.icons.reset(g_list_insert_sorted(p.icons.release(), texture.release(), by_width));
  }
  info.icon_pngs.clear();  // decoded; the bytes are not needed again
  p.info = std::move(info);
  GAction* check = g_action_map_lookup_action(G_ACTION_MAP(app), "check-for-updates");
  if (check) g_simple_action_set_enabled(G_SIMPLE_ACTION(check), bool(p.info.check_for_updates));
  GAction* reset = g_action_map_lookup_action(G_ACTION_MAP(app), "reset-site-permissions");
  if (reset) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(reset), bool(p.info.reset_site_permissions));
  }
  // A label that takes the focus would otherwise select all its text, as About's version
  // line did when it opened.
  g_object_set(gtk_settings_get_default(), "gtk-label-select-on-focus", FALSE, nullptr);
}

GList* app_icon_textures() { return presentation().icons.get(); }

GdkTexture* app_icon(int size) {
  GdkTexture* best = nullptr;
  for (GList* l = presentation().icons.get(); l; l = l->next) {
    best = GDK_TEXTURE(l->data);
    if (gdk_texture_get_width(best) >= size) break;
  }
  return best;
}

void give_app_icon(GtkWindow* window) {
  if (!presentation().icons.get()) return;
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    set_toplevel_icons(window);
    return;
  }
  g_signal_connect(window, "realize",
                   G_CALLBACK(+[](GtkWidget* w, gpointer) { set_toplevel_icons(GTK_WINDOW(w)); }),
                   nullptr);
}

void show_about(GtkWindow* parent, const std::string& product_name, const std::string& version) {
  Presentation& p = presentation();
  if (p.about) {
    gtk_window_present(p.about);
    return;
  }
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(dialog, product_name.c_str());
  gtk_about_dialog_set_version(dialog, version.c_str());
  if (!p.info.description.empty())
    gtk_about_dialog_set_comments(dialog, p.info.description.c_str());
  if (!p.info.website.empty()) {
    gtk_about_dialog_set_website(dialog, p.info.website.c_str());
    // The address itself, not a generic "Website", so it reads as the service's address.
    std::string label = p.info.website;
    if (label.starts_with("https://")) label.erase(0, 8);
    if (label.ends_with("/")) label.pop_back();
    gtk_about_dialog_set_website_label(dialog, label.c_str());
  }
  if (GdkTexture* logo = app_icon(128)) gtk_about_dialog_set_logo(dialog, GDK_PAINTABLE(logo));
  gtk_window_set_title(GTK_WINDOW(about),
                       fill_in(menu_texts(system_locale()).about, product_name).c_str());
  // The header bar's title widget is a switcher between About and Credits, which stays
  // empty without credits; the window's own title reads better there.
  if (GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(about)); GTK_IS_HEADER_BAR(bar)) {
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(bar), nullptr);
  }
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(about), parent);
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  }
  gtk_window_set_hide_on_close(GTK_WINDOW(about), FALSE);
  give_app_icon(GTK_WINDOW(about));
  p.about = GTK_WINDOW(about);
  g_object_add_weak_pointer(G_OBJECT(about), reinterpret_cast<gpointer*>(&p.about));
  gtk_window_present(GTK_WINDOW(about));
  // Nothing has the focus at first, so no text is selected and no link looks pressed.
  gtk_window_set_focus(GTK_WINDOW(about), nullptr);
}

}  // namespace dorvi::platform::gtk
