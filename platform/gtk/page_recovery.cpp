#include "platform/gtk/page_recovery.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/brand_palette.h"
#include "platform/gtk/app_presentation.h"
#include "platform/gtk/color_scheme.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/page_stopped_texts.h"
#include "platform/user_dirs.h"

namespace dorvi::platform::gtk {

namespace {

// A page whose process ends again this soon after the last end is taken to crash by
// itself: reloading it again would only repeat the crash.
constexpr gint64 kRepeatedEndUs = 60 * G_USEC_PER_SEC;
constexpr const char* kRecoveryKey = "dorvi-page-recovery";
constexpr int kLogoSize = 64;

// The look of the no-internet screen: its colours, sizes and gold button.
std::string screen_css() {
  using namespace brand;
  const std::string gold(kGold);
  return std::string(".dorvi-stopped { background-color: ") + std::string(kBackgroundLight) +
         "; color: " + std::string(kTextLight) + "; font-size: 15px; }" +
         ".dorvi-stopped.dark { background-color: " + std::string(kBackgroundDark) +
         "; color: " + std::string(kTextDark) + "; }" +
         ".dorvi-stopped .logo { margin-bottom: 24px; }"
         ".dorvi-stopped .title { font-size: 22px; font-weight: 600; margin-bottom: 8px; }"
         ".dorvi-stopped .body { color: " +
         std::string(kMutedLight) + "; margin-bottom: 24px; line-height: 1.6; }" +
         ".dorvi-stopped.dark .body { color: " + std::string(kMutedDark) + "; }" +
         ".dorvi-stopped button { background: " + gold + "; color: " + std::string(kOnGold) +
         "; border: none; border-radius: 10px; box-shadow: none; text-shadow: none; "
         "font-weight: 600; padding: 10px 22px; }" +
         ".dorvi-stopped button:hover { background: shade(" + gold + ", 1.06); }" +
         ".dorvi-stopped button:active { background: shade(" + gold + ", 0.94); }";
}

// Kept on the web view, so it lives exactly as long as the view.
struct Recovery {
  explicit Recovery(WebKitWebView* view) : view(view) {}
  ~Recovery() {
    if (!screen) return;
    // The screen belongs to the overlay, which may outlive the view (the window's page moved
    // to another view): it goes, and its button never calls back into this object.
    GtkWidget* gone = screen;
    screen.reset();
    button.reset();
    GtkWidget* overlay = gtk_widget_get_parent(gone);
    if (overlay && GTK_IS_OVERLAY(overlay) && !gtk_widget_in_destruction(overlay)) {
      gtk_overlay_remove_overlay(GTK_OVERLAY(overlay), gone);
    }
  }
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  WebKitWebView* view;
  gint64 last_end = 0;  // monotonic time of the process's last end; 0: none yet
  // Owned by the view's overlay once built; null when gone.
  Watched<GtkWidget> screen{this};
  Watched<GtkWidget> button{this};  // inside the screen
};

void add_screen_style(GdkDisplay* display) {
  static GtkCssProvider* provider = nullptr;  // one for the process
  if (provider) return;
  provider = gtk_css_provider_new();
  load_css(provider, screen_css().c_str());
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void follow_style(GtkWidget* screen) {
  if (desktop_is_dark(gtk_widget_get_settings(screen))) {
    gtk_widget_add_css_class(screen, "dark");
  } else {
    gtk_widget_remove_css_class(screen, "dark");
  }
}

GtkWidget* label(std::string_view text, const char* css_class) {
  GtkWidget* widget = gtk_label_new(std::string(text).c_str());
  gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
  // About the no-internet screen's 380 pixels at its font size.
  gtk_label_set_max_width_chars(GTK_LABEL(widget), 46);
  gtk_widget_add_css_class(widget, css_class);
  return widget;
}

void reload(Recovery* recovery) {
  if (recovery->screen) gtk_widget_set_visible(recovery->screen, FALSE);
  webkit_web_view_reload(recovery->view);
}

// The screen, over the view in its overlay; built the first time it is needed.
GtkWidget* screen_of(Recovery* recovery) {
  if (recovery->screen) return recovery->screen;
  GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(recovery->view));
  if (!overlay || !GTK_IS_OVERLAY(overlay)) return nullptr;
  add_screen_style(gtk_widget_get_display(overlay));
  const PageStoppedTexts texts = page_stopped_texts(system_locale());

  GtkWidget* screen = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(screen, "dorvi-stopped");
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(card, TRUE);
  if (GdkTexture* logo = app_icon(kLogoSize)) {
    GtkWidget* image = gtk_image_new_from_paintable(GDK_PAINTABLE(logo));
    gtk_image_set_pixel_size(GTK_IMAGE(image), kLogoSize);
    gtk_widget_add_css_class(image, "logo");
    gtk_box_append(GTK_BOX(card), image);
  }
  gtk_box_append(GTK_BOX(card), label(texts.title, "title"));
  gtk_box_append(GTK_BOX(card), label(texts.body, "body"));
  GtkWidget* button = gtk_button_new_with_label(std::string(texts.reload).c_str());
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(card), button);
  gtk_box_append(GTK_BOX(screen), card);

  gtk_widget_set_visible(screen, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), screen);
  follow_style(screen);
  GtkSettings* settings = gtk_widget_get_settings(screen);
  for (const char* signal :
       {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
    g_signal_connect_object(settings, signal, G_CALLBACK(follow_style), screen, G_CONNECT_SWAPPED);
  }
  recovery->screen.reset(screen);
  recovery->button.reset(button);
  recovery->button.connect("clicked", G_CALLBACK(reload), G_CONNECT_SWAPPED);
  return screen;
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                      Recovery* recovery) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
  const gint64 now = g_get_monotonic_time();
  const bool again = recovery->last_end != 0 && now - recovery->last_end < kRepeatedEndUs;
  recovery->last_end = now;
  if (!again) {
    webkit_web_view_reload(recovery->view);
    return;
  }
  GtkWidget* screen = screen_of(recovery);
  if (!screen) return;
  gtk_widget_set_visible(screen, TRUE);
  gtk_widget_grab_focus(recovery->button);
}

// Any page that commits (the screen's button, or the user's own reload) replaces the
// screen.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Recovery* recovery) {
  if (event == WEBKIT_LOAD_COMMITTED && recovery->screen) {
    gtk_widget_set_visible(recovery->screen, FALSE);
  }
}

}  // namespace

void recover_ended_pages(WebKitWebView* view) {
  auto* recovery = keep_on(view, kRecoveryKey, std::make_unique<Recovery>(view));
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), recovery);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
}

}  // namespace dorvi::platform::gtk
