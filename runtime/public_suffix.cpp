#include "runtime/public_suffix.h"

#include <libpsl.h>

#include <string>

namespace rt {

namespace {

// The newest of the list compiled into libpsl and the system's copy.
const psl_ctx_t* suffix_list() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

bool is_public_suffix(std::string_view domain) {
  if (domain.empty() || domain.find('.') == std::string_view::npos) return true;
  const psl_ctx_t* list = suffix_list();
  // Without any list every widened domain is refused rather than trusted.
  if (!list) return true;
  const std::string name(domain);
  return psl_is_public_suffix(list, name.c_str()) != 0;
}

}  // namespace rt
