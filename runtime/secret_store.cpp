#include "runtime/secret_store.h"

#include <libsecret/secret.h>
#include <stdlib.h>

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

 private:
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::optional<std::string> secret_lookup(std::string_view name, std::string_view folder) {
  [[maybe_unused]] const ForeignAllocations foreign;
  const SessionBus bus;
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "name", gb_to_utf8(name).c_str(),
                                             "folder", gb_to_utf8(folder).c_str(), nullptr);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string out = value ? value : "";
  secret_password_free(value);
  return out;
}

bool secret_store(std::string_view name, std::string_view folder, std::string_view label,
                  std::string_view secret) {
  [[maybe_unused]] const ForeignAllocations foreign;
  const SessionBus bus;
  if (!bus) return false;
  GError* error = nullptr;
  const std::string text(secret);
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, gb_to_utf8(label).c_str(), text.c_str(), nullptr, &error, "name",
      gb_to_utf8(name).c_str(), "folder", gb_to_utf8(folder).c_str(), nullptr);
  g_clear_error(&error);
  return stored == TRUE;
}

}  // namespace rt
