#include "runtime/secret_store.h"

// The calls that take an entry by its own object path (reading its secret,
// unlocking its collection) are in the part of the library's interface it
// marks as unstable; they have not changed since it was made.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>
#include <stdlib.h>

#include <optional>
#include <utility>
#include <vector>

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

// Look-ups leave the schema's name out. A keyring that has stayed locked
// since the daemon loaded it knows each entry's attributes but not the
// schema it was stored under, so a search naming the schema finds nothing
// there, and nothing is asked to unlock. Entries are still stored under the
// name: earlier versions look them up by it.
const SecretSchema* lookup_schema() {
  static const SecretSchema s = [] {
    SecretSchema copy = *schema();
    copy.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    return copy;
  }();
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

struct ItemPaths {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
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
    if (service_) g_object_unref(service_);
    secret_service_disconnect();
    if (context_) {
      // What the service's proxy left queued (the ends of its signal
      // subscriptions) holds the connection; run here, it lets go of it.
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    }
    g_object_unref(bus_);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  explicit operator bool() const { return bus_ != nullptr; }

  // The paths of the entries with these attributes, unlocked and locked;
  // nullopt when the service does not answer. Asked on the bus itself: item
  // objects of the library would keep the connection alive after the call.
  std::optional<ItemPaths> item_paths(GHashTable* attributes) const {
    if (!bus_) return std::nullopt;
    GVariantBuilder wanted;
    g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
    GHashTableIter at;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&at, attributes);
    while (g_hash_table_iter_next(&at, &key, &value))
      g_variant_builder_add(&wanted, "{ss}", static_cast<const char*>(key), static_cast<const char*>(value));
    GVariant* reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
                           g_variant_new("(a{ss})", &wanted), G_VARIANT_TYPE("(aoao)"));
    if (!reply) return std::nullopt;
    ItemPaths paths;
    for (std::size_t part = 0; part < 2; ++part) {
      GVariant* list = g_variant_get_child_value(reply, part);
      for (std::size_t i = 0; i < g_variant_n_children(list); ++i) {
        const gchar* path = nullptr;
        g_variant_get_child(list, i, "&o", &path);
        (part == 0 ? paths.unlocked : paths.locked).emplace_back(path);
      }
      g_variant_unref(list);
    }
    g_variant_unref(reply);
    return paths;
  }

  // The paths again, after asking the keyring to unlock every collection
  // that holds one of the locked entries, all in one request (the desktop
  // prompts once for each): an unlocked collection with a stale entry must
  // not keep another, locked one from being asked.
  std::optional<ItemPaths> unlocked_item_paths(GHashTable* attributes) {
    std::optional<ItemPaths> paths = item_paths(attributes);
    if (!paths || paths->locked.empty() || !service()) return paths;
    std::vector<const gchar*> locked;
    for (const std::string& path : paths->locked) locked.push_back(path.c_str());
    locked.push_back(nullptr);
    gchar** unlocked = nullptr;
    GError* error = nullptr;
    const gint count =
        secret_service_unlock_dbus_paths_sync(service(), locked.data(), nullptr, &unlocked, &error);
    g_strfreev(unlocked);
    g_clear_error(&error);
    if (count <= 0) return paths;
    return item_paths(attributes);
  }

  // The secret of each unlocked entry, read from the entry itself, by path:
  // a look-up by attributes answers with the first entry that has them,
  // whichever of several it was asked about. Entries that could not be read
  // are left out.
  std::vector<std::pair<std::string, std::string>> secrets(const std::vector<std::string>& items) {
    std::vector<std::pair<std::string, std::string>> out;
    if (items.empty() || !service()) return out;
    std::vector<const gchar*> paths;
    for (const std::string& path : items) paths.push_back(path.c_str());
    paths.push_back(nullptr);
    GError* error = nullptr;
    GHashTable* values =
        secret_service_get_secrets_for_dbus_paths_sync(service(), paths.data(), nullptr, &error);
    g_clear_error(&error);
    if (!values) return out;
    for (const std::string& path : items) {
      auto* value = static_cast<SecretValue*>(g_hash_table_lookup(values, path.c_str()));
      if (!value) continue;
      gsize length = 0;
      const gchar* text = secret_value_get(value, &length);
      if (text) out.emplace_back(path, std::string(text, length));
    }
    g_hash_table_unref(values);
    return out;
  }

  // The attribute naming what an unlocked entry belongs to ("store" before
  // "folder"), as attribute and value; empty when it has neither.
  std::pair<std::string, std::string> belongs_to(const std::string& item) const {
    GVariant* reply =
        call(item.c_str(), "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"));
    if (!reply) return {};
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    GVariant* table = g_variant_get_variant(boxed);
    std::pair<std::string, std::string> found;
    for (const char* key : {"store", "folder"}) {
      const gchar* value = nullptr;
      if (!g_variant_is_of_type(table, G_VARIANT_TYPE("a{ss}")) ||
          !g_variant_lookup(table, key, "&s", &value))
        continue;
      found = {key, value};
      break;
    }
    g_variant_unref(table);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return found;
  }

 private:
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments,
                 const GVariantType* reply_type) const {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path, interface, method, arguments,
                                    reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_clear_error(&error);
    return reply;
  }

  // The service with a session for reading secrets, made on first use, in
  // a main context of the call's own: made in the thread's default one, it
  // would leave work there that only a loop nobody runs would end, and the
  // connection to a bus that has gone would outlive the call.
  SecretService* service() {
    if (!service_ && !context_) {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      GError* error = nullptr;
      service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
      g_clear_error(&error);
    }
    return service_;
  }

  GDBusConnection* bus_ = nullptr;
  SecretService* service_ = nullptr;
  GMainContext* context_ = nullptr;
};

// The look-up attributes of one entry (or, with no attribute, of every
// entry of the name); none when `attribute` is not one the schema knows.
class Attributes {
 public:
  Attributes(std::string_view name, std::string_view attribute, std::string_view value) {
    const std::string key(attribute);
    if (key.empty()) {
      table_ = secret_attributes_build(schema(), "name", gb_to_utf8(name).c_str(), nullptr);
      return;
    }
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
  SessionBus bus;
  const Attributes attributes(name, attribute, value);
  if (!bus || !attributes || attribute.empty()) return {};
  // Asked first without unlocking: an entry in a locked keyring is there,
  // not missing, whatever the unlock prompt then makes of it.
  std::optional<ItemPaths> paths = bus.item_paths(attributes.get());
  if (!paths) return {};
  if (paths->unlocked.empty() && paths->locked.empty()) return {SecretState::absent, {}};
  if (paths->unlocked.empty()) paths = bus.unlocked_item_paths(attributes.get());
  if (!paths) return {};
  auto secrets = bus.secrets(paths->unlocked);
  if (secrets.empty()) return {SecretState::locked, {}};
  return {SecretState::found, std::move(secrets.front().second)};
}

SecretEntries secret_find_all(std::string_view name) {
  [[maybe_unused]] const ForeignAllocations foreign;
  SessionBus bus;
  const Attributes every(name, {}, {});
  if (!bus || !every) return {};
  const std::optional<ItemPaths> paths = bus.unlocked_item_paths(every.get());
  if (!paths) return {};
  SecretEntries out;
  out.reached = true;
  out.locked = static_cast<int>(paths->locked.size());
  for (auto& [item, secret] : bus.secrets(paths->unlocked)) {
    auto [attribute, value] = bus.belongs_to(item);
    if (!attribute.empty()) out.entries.push_back({attribute, utf8_to_gb(value), std::move(secret)});
  }
  return out;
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
  secret_password_clearv_sync(lookup_schema(), attributes.get(), nullptr, &error);
  const bool removed = error == nullptr;
  g_clear_error(&error);
  return removed;
}

}  // namespace rt
