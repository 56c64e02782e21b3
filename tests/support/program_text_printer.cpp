/*
 * Prints a string as gtest does, then, when its bytes are neither ASCII nor UTF-8, adds it
 * converted from GB18030.
 */
#include "tests/support/program_text_printer.h"

#include "runtime/text.h"

namespace testsupport {
namespace {

bool plain_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Valid when a round trip through UTF-16 gives back the same bytes.
bool valid_utf8(std::string_view text) { return rt::utf16_to_utf8(rt::utf8_to_utf16(text)) == text; }

}  // namespace

void print_program_text(std::string_view text, std::ostream* os) {
  ::testing::internal::PrintStringTo(std::string(text), os);
  if (plain_ascii(text) || valid_utf8(text)) return;
  *os << "\n    As program text: \"" << rt::gb_to_utf8(text) << "\"";
}

}  // namespace testsupport
