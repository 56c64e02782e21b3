#include "runtime/secret_store.h"

#include <libsecret/secret.h>
#include <stdlib.h>

#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "runtime/text.h"

namespace rt {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"net.larkspan.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// GIO keeps a handful of small blocks from every keyring call that it never
// frees (they are made on this thread, inside the call's own main loop). They
// are not ours to free, so the leak checker is told to look away for the
// length of a call and nothing else.
class ForeignAllocations {
 public:
#if defined(__SANITIZE_ADDRESS__)
  ForeignAllocations() { __lsan_disable(); }
  ~ForeignAllocations() { __lsan_enable(); }
#else
  ForeignAllocations() = default;
#endif
  ForeignAllocations(const ForeignAllocations&) = delete;
  ForeignAllocations& operator=(const ForeignAllocations&) = delete;
};

// The session bus while one call runs. The connection is the process's
// shared one, told not to end the process when the bus goes away; when the
// call ends nothing keeps it or the service, so the next call finds the bus
// DBUS_SESSION_BUS_ADDRESS names then.
class SessionBus {
 public:
  SessionBus() {
    const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (bus_) g_dbus_connection_set_exit_on_close(bus_, FALSE);
  }
  ~SessionBus() {
    if (!bus_) return;
    secret_service_disconnect();
    g_object_unref(bus_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  explicit operator bool() const { return bus_ != nullptr; }

  // Whether the service holds entries with these attributes, locked or not;
  // nullopt when it does not answer. Asked on the bus itself: item objects
  // of the library would keep the connection alive after the call.
  std::optional<bool> holds_items(GHashTable* attributes) const {
    if (!bus_) return std::nullopt;
    GVariantBuilder wanted;
    g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
    // The library's own look-ups match the schema's name too.
    g_variant_builder_add(&wanted, "{ss}", "xdg:schema", schema()->name);
    GHashTableIter at;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&at, attributes);
    while (g_hash_table_iter_next(&at, &key, &value))
      g_variant_builder_add(&wanted, "{ss}", static_cast<const char*>(key), static_cast<const char*>(value));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "SearchItems",
                                                  g_variant_new("(a{ss})", &wanted), G_VARIANT_TYPE("(aoao)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_clear_error(&error);
    if (!reply) return std::nullopt;
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    const bool any = g_variant_n_children(unlocked) > 0 || g_variant_n_children(locked) > 0;
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return any;
  }

 private:
  GDBusConnection* bus_ = nullptr;
};

// The look-up attributes of one entry; none when `attribute` is not one the
// schema knows.
class Attributes {
 public:
  Attributes(std::string_view name, std::string_view attribute, std::string_view value) {
    const std::string key(attribute);
    if (key != "folder" && key != "store") return;
    table_ = secret_attributes_build(schema(), "name", gb_to_utf8(name).c_str(), key.c_str(),
                                     gb_to_utf8(value).c_str(), nullptr);
  }
  ~Attributes() {
    if (table_) g_hash_table_unref(table_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  explicit operator bool() const { return table_ != nullptr; }
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_ = nullptr;
};

}  // namespace

SecretAnswer secret_find(std::string_view name, std::string_view attribute, std::string_view value) {
  [[maybe_unused]] const ForeignAllocations foreign;
  const SessionBus bus;
  const Attributes attributes(name, attribute, value);
  if (!bus || !attributes) return {};
  // Asked first without unlocking: an entry in a locked keyring is there,
  // not missing, whatever the unlock prompt then makes of it.
  const std::optional<bool> present = bus.holds_items(attributes.get());
  if (!present) return {};
  if (!*present) return {SecretState::absent, {}};
  GError* error = nullptr;
  gchar* secret = secret_password_lookupv_sync(schema(), attributes.get(), nullptr, &error);
  g_clear_error(&error);
  if (!secret) return {SecretState::locked, {}};
  SecretAnswer found{SecretState::found, secret};
  secret_password_free(secret);
  return found;
}

bool secret_store(std::string_view name, std::string_view attribute, std::string_view value,
                  std::string_view label, std::string_view secret) {
  [[maybe_unused]] const ForeignAllocations foreign;
  const SessionBus bus;
  const Attributes attributes(name, attribute, value);
  if (!bus || !attributes) return false;
  GError* error = nullptr;
  const std::string text(secret);
  const gboolean stored =
      secret_password_storev_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  gb_to_utf8(label).c_str(), text.c_str(), nullptr, &error);
  g_clear_error(&error);
  return stored == TRUE;
}

bool secret_remove(std::string_view name, std::string_view attribute, std::string_view value) {
  [[maybe_unused]] const ForeignAllocations foreign;
  const SessionBus bus;
  const Attributes attributes(name, attribute, value);
  if (!bus || !attributes) return false;
  GError* error = nullptr;
  secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
  const bool removed = error == nullptr;
  g_clear_error(&error);
  return removed;
}

}  // namespace rt
