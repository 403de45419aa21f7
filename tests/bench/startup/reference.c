/* The smallest program that does what the app does at start-up, as a yardstick for the
 * start-up benchmark: one GTK 4 window with one WebKitGTK 6.0 web view that loads the
 * startup page from a private scheme, with the connection guard injected at document start.
 * The window has the app's size; nothing else of the app (menu, bridge, downloads) is here.
 *
 * Usage: reference PAGES_DIR OFFLINE_JS [URL]
 *   PAGES_DIR   folder served under dorvi://localhost/ (index.html, logo.png, ...)
 *   OFFLINE_JS  script injected into the top frame at document start
 *   URL         start page, dorvi://localhost/index.html by default
 *
 * Build: gcc -O2 reference.c $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit/webkit.h>

static const char *pages_dir;
static const char *offline_js;
static const char *start_url = "dorvi://localhost/index.html";

static const char *mime_type_of(const char *path) {
  const char *dot = strrchr(path, '.');
  if (dot && strcmp(dot, ".html") == 0) return "text/html";
  if (dot && strcmp(dot, ".js") == 0) return "text/javascript";
  if (dot && strcmp(dot, ".png") == 0) return "image/png";
  return "application/octet-stream";
}

/* Main thread. The files are a few kilobytes, so they are read here, synchronously. */
static void on_scheme_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  char *contents = NULL;
  gsize length = 0;
  GError *error = NULL;
  /* Only plain names: the page folder is flat, and nothing may climb out of it. */
  const char *name = path && path[0] == '/' ? path + 1 : "";
  if (name[0] == '\0' || strchr(name, '/') || strstr(name, "..")) {
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  } else {
    char *file = g_build_filename(pages_dir, name, NULL);
    g_file_get_contents(file, &contents, &length, &error);
    g_free(file);
  }
  if (error) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, mime_type_of(name));
  g_object_unref(stream);
}

static void on_activate(GtkApplication *app, gpointer data) {
  (void)data;
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "dorvi", on_scheme_request, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "dorvi");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "dorvi");

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  char *source = NULL;
  if (g_file_get_contents(offline_js, &source, NULL, NULL)) {
    WebKitUserScript *script = webkit_user_script_new(
        source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_free(source);
  } else {
    g_printerr("reference: cannot read %s\n", offline_js);
  }

  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "web-context", context, NULL));
  g_object_unref(content);
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start_url);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    g_printerr("usage: %s PAGES_DIR OFFLINE_JS [URL]\n", argv[0]);
    return 2;
  }
  pages_dir = argv[1];
  offline_js = argv[2];
  if (argc == 4) start_url = argv[3];
  GtkApplication *app = gtk_application_new("test.dorvi.Reference", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), 0, NULL);
  g_object_unref(app);
  return status;
}
