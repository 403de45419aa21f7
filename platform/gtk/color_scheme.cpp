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
// A running portal answers in a few milliseconds; one that does not answer must not hold
// the first window for long.
constexpr int kPortalTimeoutMs = 1000;

// The values of the portal's key and of GNOME's enum alike.
enum class Scheme { none = 0, dark = 1, light = 2 };

struct Follower {
  gboolean initial_prefer_dark = FALSE;  // the toolkit's own value: "no preference"
  GObjectPtr<GSettings> gnome;           // the fallback's settings, while followed
  GObjectPtr<GDBusConnection> bus;       // held, so the subscription outlives any other user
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

// ReadOne first; portals older than it know only Read.
std::optional<Scheme> read_portal(GDBusConnection* bus) {
  for (const char* method : {"ReadOne", "Read"}) {
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, kPortalSettings, method,
        g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (reply) {
      GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
      return scheme_of(value.get());
    }
    if (!g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) break;
  }
  return std::nullopt;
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
    // The portal speaks now; GNOME's settings are no longer the source.
    if (follower().gnome) g_signal_handlers_disconnect_by_data(follower().gnome.get(), nullptr);
    follower().gnome.reset();
    apply(*scheme);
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

  follower().bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (GDBusConnection* bus = follower().bus.get()) {
    // Subscribed before the first read, so a change in between is not lost. The bus
    // daemon delivers only the signals of the portal's current owner.
    g_dbus_connection_signal_subscribe(bus, kPortalName, kPortalSettings, "SettingChanged",
                                       kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_setting_changed, nullptr, nullptr);
    if (auto scheme = read_portal(bus)) {
      apply(*scheme);
      return;
    }
  }
  follow_gnome_settings();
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
