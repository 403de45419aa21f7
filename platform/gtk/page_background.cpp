#include "platform/gtk/page_background.h"

#include "platform/gtk/color_scheme.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_compat.h"

namespace dorvi::platform::gtk {

namespace {

constexpr const char* kBackgroundKey = "dorvi-page-background";

// Kept on the web view, so it lives exactly as long as the view.
struct Background {
  std::string light;
  std::string dark;
  GdkDisplay* display;  // open for the life of the process
  GObjectPtr<GtkCssProvider> provider;

  ~Background() {
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()));
  }
};

// The web view shows its background colour until the page paints, and the window's own
// background shows behind the view while the web process starts.
void repaint(WebKitWebView* view) {
  auto* background = static_cast<Background*>(g_object_get_data(G_OBJECT(view), kBackgroundKey));
  if (!background) return;
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  const std::string& colour = desktop_is_dark(settings) ? background->dark : background->light;
  GdkRGBA rgba;
  if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str())) return;
  webkit_web_view_set_background_color(view, &rgba);
  const std::string css =
      "window.dorvi-page-window, .dorvi-page { background-color: " + colour + "; }";
  load_css(background->provider.get(), css.c_str());
}

}  // namespace

void paint_page_background(GtkWindow* window, WebKitWebView* view, const std::string& light,
                           const std::string& dark) {
  if (light.empty() && dark.empty()) return;
  auto* background =
      keep_on(view, kBackgroundKey,
              std::make_unique<Background>(light, dark, gtk_widget_get_display(GTK_WIDGET(window)),
                                           GObjectPtr<GtkCssProvider>(gtk_css_provider_new())));
  gtk_style_context_add_provider_for_display(background->display,
                                             GTK_STYLE_PROVIDER(background->provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_add_css_class(GTK_WIDGET(window), "dorvi-page-window");
  gtk_widget_add_css_class(GTK_WIDGET(view), "dorvi-page");
  repaint(view);
  // The desktop's light or dark choice may change while the app runs; the handlers go
  // with the view.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  for (const char* signal :
       {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
    g_signal_connect_object(settings, signal, G_CALLBACK(repaint), view, G_CONNECT_SWAPPED);
  }
}

}  // namespace dorvi::platform::gtk
