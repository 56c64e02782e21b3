// Secrets kept in the desktop's Secret Service (the keyring of the seller's
// session) instead of a file beside what they protect. Each secret is found
// by a name and the program folder it belongs to (program text), so two
// data folders never share one.
//
// The service is reached on the session bus named by DBUS_SESSION_BUS_ADDRESS
// (none named: no service), and a bus that goes away never takes the program
// with it. Calls block while the service answers (it may ask the seller to
// unlock the keyring).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The secret, "" when the service holds none under this name; nullopt when
// no Secret Service runs or it could not be asked.
std::optional<std::string> secret_lookup(std::string_view name, std::string_view folder);

// Stores (or replaces) the secret in the default keyring; false when no
// Secret Service runs or it refused.
bool secret_store(std::string_view name, std::string_view folder, std::string_view label,
                  std::string_view secret);

}  // namespace rt
