#include "platform/gtk/color_scheme.h"

#include <gio/gio.h>

#include <optional>

#include "base/c_deleter.h"
#include "platform/gtk/gobject_ptr.h"

namespace dorvi::platform::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
// The values of the portal's key and of GNOME's enum alike.
enum class Scheme { none = 0, dark = 1, light = 2 };

struct Follower {
  gboolean initial_prefer_dark = FALSE;  // the toolkit's own value: "no preference"
  GObjectPtr<GSettings> gnome;           // the fallback's settings, while followed
  GObjectPtr<GDBusConnection> bus;       // held, so the subscription outlives any other user
  bool portal_spoke = false;             // a signal came before the first read's answer
};

// Lives as long as the process: its subscriptions are never undone.
Follower& follower() {
  static auto* f = new Follower;
  return *f;
}

std::optional<Scheme> scheme_of(GVariant* value) {
  // Read wraps the value in one more variant than ReadOne: unwrap whatever came.
  GVariantPtr v(g_variant_ref(value));
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) {
    v.reset(g_variant_get_variant(v.get()));
  }
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  switch (g_variant_get_uint32(v.get())) {
    case 1:
      return Scheme::dark;
    case 2:
      return Scheme::light;
    default:
      return Scheme::none;
  }
}

void apply(Scheme scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const gboolean dark = scheme == Scheme::dark    ? TRUE
                        : scheme == Scheme::light ? FALSE
                                                  : follower().initial_prefer_dark;
  gboolean now = FALSE;
  g_object_get(settings, kPreferDark, &now, nullptr);
  // Setting it reloads the theme; only a change is worth that.
  if (now != dark) g_object_set(settings, kPreferDark, dark, nullptr);
}

// The portal no longer has the last word: GNOME's settings stop being followed.
void portal_speaks(Scheme scheme) {
  if (follower().gnome) g_signal_handlers_disconnect_by_data(follower().gnome.get(), nullptr);
  follower().gnome.reset();
  apply(scheme);
}

void read_portal(GDBusConnection* bus, const char* method);

// The answer to a read. ReadOne first; portals older than it know only Read, and answer
// that they do not know the method.
void on_portal_read(GObject* source, GAsyncResult* result, gpointer data) {
  const char* method = static_cast<const char*>(data);
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) {
    if (g_str_equal(method, "ReadOne") &&
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
      read_portal(G_DBUS_CONNECTION(source), "Read");
    return;  // no portal: GNOME's settings, where there are any, stay the source
  }
  // A change signalled meanwhile is newer than this answer.
  if (follower().portal_spoke) return;
  GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
  if (auto scheme = scheme_of(value.get())) portal_speaks(*scheme);
}

void read_portal(GDBusConnection* bus, const char* method) {
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kPortalSettings, method,
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_portal_read,
                         const_cast<char*>(method));
}

// How long the first window may wait for the portal. A running portal answers in a few
// milliseconds; one that is being started on demand, or hangs, must not hold the window.
constexpr gint64 kFirstReadBudgetUs = 250 * 1000;

enum class FirstRead { answered, no_portal, too_slow };

// Asks the portal before the first window exists: the web engine takes the scheme when it
// starts the page's process, and a page that first paints light and then turns dark
// flashes. ReadOne, then Read on portals older than it, both within one budget.
FirstRead read_portal_now(GDBusConnection* bus) {
  const gint64 deadline = g_get_monotonic_time() + kFirstReadBudgetUs;
  for (const char* method : {"ReadOne", "Read"}) {
    const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    if (left_ms <= 0) return FirstRead::too_slow;
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, kPortalSettings, method,
        g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(left_ms), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (reply) {
      GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
      if (auto scheme = scheme_of(value.get())) portal_speaks(*scheme);
      return FirstRead::answered;
    }
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return FirstRead::too_slow;
    if (!g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
      return FirstRead::no_portal;
  }
  return FirstRead::no_portal;
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* raw_value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
  GVariantPtr value(raw_value);
  if (g_strcmp0(name_space, kAppearance) != 0 || g_strcmp0(key, kColorScheme) != 0) return;
  if (auto scheme = scheme_of(value.get())) {
    follower().portal_spoke = true;
    portal_speaks(*scheme);
  }
}

void apply_gnome(GSettings* settings) {
  const int value = g_settings_get_enum(settings, kColorScheme);
  apply(value == 1 ? Scheme::dark : value == 2 ? Scheme::light : Scheme::none);
}

// GNOME's own key, where its schema is installed and knows the key (GNOME 42 and later).
bool follow_gnome_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not owned
  if (!source) return false;
  const base::CHandle<GSettingsSchema, g_settings_schema_unref> schema(
      g_settings_schema_source_lookup(source, kGnomeInterface, TRUE));
  if (!schema || !g_settings_schema_has_key(schema.get(), kColorScheme)) return false;
  follower().gnome.reset(g_settings_new(kGnomeInterface));
  apply_gnome(follower().gnome.get());
  g_signal_connect(follower().gnome.get(), "changed::color-scheme",
                   G_CALLBACK(+[](GSettings* settings, const char*) { apply_gnome(settings); }),
                   nullptr);
  return true;
}

}  // namespace

void follow_desktop_color_scheme() {
  const char* theme = g_getenv("GTK_THEME");
  if (theme && *theme) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  g_object_get(settings, kPreferDark, &follower().initial_prefer_dark, nullptr);

  // GNOME's own setting answers at once, from a local file; the portal, which every current
  // desktop runs, then has the last word. It is asked with a short budget so that the first
  // window is right from its first frame, and a portal too slow for that (started on
  // demand, or hanging) is asked again without waiting: its late answer still wins.
  follow_gnome_settings();
  follower().bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (GDBusConnection* bus = follower().bus.get()) {
    // Subscribed before the first read, so a change in between is not lost. The bus
    // daemon delivers only the signals of the portal's current owner.
    g_dbus_connection_signal_subscribe(bus, kPortalName, kPortalSettings, "SettingChanged",
                                       kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_setting_changed, nullptr, nullptr);
    if (read_portal_now(bus) == FirstRead::too_slow) read_portal(bus, "ReadOne");
  }
}

bool desktop_is_dark(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  char* raw_theme = nullptr;
  g_object_get(settings, kPreferDark, &prefer_dark, "gtk-theme-name", &raw_theme, nullptr);
  GCharPtr theme(raw_theme);
  if (prefer_dark) return true;
  if (theme && (g_str_has_suffix(theme.get(), "-dark") || g_str_has_suffix(theme.get(), ":dark")))
    return true;
  const char* forced = g_getenv("GTK_THEME");
  return forced && g_str_has_suffix(forced, ":dark");
}

}  // namespace dorvi::platform::gtk
