// Secrets kept in the desktop's Secret Service (the keyring of the seller's
// session) instead of a file beside what they protect. Each entry is named by
// a name and one attribute of what it belongs to: "folder" (a program
// folder, program text) or "store" (an identifier made with a data file and
// recorded beside it, so the entry follows the file when its folder moves).
//
// The service is reached on the session bus named by DBUS_SESSION_BUS_ADDRESS
// (none named: no service), and a bus that goes away never takes the program
// with it. Calls block while the service answers (it may ask the seller to
// unlock the keyring).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

// What the keyring answered about one entry. A locked entry and a missing one
// are different answers: only the second says the secret is gone.
enum class SecretState {
  found,        // `secret` holds it
  absent,       // the keyring runs and holds no such entry
  locked,       // the entry is there, but its keyring stayed locked (the seller
                // refused to unlock it, or no unlock prompt could be shown)
  unreachable,  // no keyring answered on this session
};

struct SecretAnswer {
  SecretState state = SecretState::unreachable;
  std::string secret;
};

// Looks the entry up; when only locked collections hold it, they are asked to
// unlock, which shows the desktop's own prompt. Of several entries with these
// attributes (in several collections) the answer is one's own secret.
SecretAnswer secret_find(std::string_view name, std::string_view attribute, std::string_view value);

// One entry of a name, with the attribute that names what it belongs to.
struct SecretEntry {
  std::string attribute;  // "folder" or "store"
  std::string value;
  std::string secret;
};

// Every entry of `name` in the keyring, whatever it belongs to, each with its
// own secret (entries with equal attributes in two collections too), after
// asking every collection that holds a locked one to unlock. `locked` counts
// the entries that stayed locked; `reached` is false when no keyring answered.
struct SecretEntries {
  bool reached = false;
  std::vector<SecretEntry> entries;
  int locked = 0;
};
SecretEntries secret_find_all(std::string_view name);

// Stores (or replaces) the secret in the default keyring; false when no
// Secret Service runs or it refused.
bool secret_store(std::string_view name, std::string_view attribute, std::string_view value,
                  std::string_view label, std::string_view secret);

// Removes the entry; true when the keyring holds none afterwards.
bool secret_remove(std::string_view name, std::string_view attribute, std::string_view value);

}  // namespace rt
