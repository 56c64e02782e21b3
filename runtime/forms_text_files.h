// Text files a seller supplies, read where the seller can be asked: when the
// bytes read nearly as well in another encoding, the seller sees what was
// read before anything uses it.
#pragma once

#include <string>
#include <string_view>

#include "runtime/forms.h"
#include "runtime/text.h"

namespace rt {

// The bytes of the file `path` read in their own encoding; a doubtful
// reading is shown with the other one, and the seller's answer decides.
DecodedTextFile confirm_text_reading(std::string_view bytes, std::string_view path,
                                     const Window* owner = nullptr);
// The same for the file itself; false (and `out` empty) when it cannot be read.
bool read_seller_text_file(std::string_view path, std::string& out, const Window* owner = nullptr);
std::string read_seller_text_file(std::string_view path,
                                  const Window* owner = nullptr);  // empty when missing

}  // namespace rt
