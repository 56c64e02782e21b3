// A seller's list reaches the decoder as whatever bytes the file holds: any
// bytes must be read to an end, every line accounted for, and a file read
// as exact must encode back to the very bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const rt::DecodedTextFile file = rt::decode_text_file(bytes);
  if (!file.lines.empty() && file.unreadable_line > file.lines.size()) __builtin_trap();
  // A file read exactly is written back as it came (a list the program saves
  // again). A UTF-8 mark inside the file (two lists joined) is left out of
  // the text, so such a file comes back without it.
  const bool inner_mark = bytes.find("\xEF\xBB\xBF", 1) != std::string_view::npos;
  if (file.exact && !file.doubtful && !inner_mark && file.encoding != rt::TextFileEncoding::utf8_bom &&
      rt::encode_text_file(file.text, file.encoding) != bytes)
    __builtin_trap();
  for (const rt::TextFileEncoding encoding :
       {rt::TextFileEncoding::utf8, rt::TextFileEncoding::utf8_bom, rt::TextFileEncoding::gb18030,
        rt::TextFileEncoding::utf16le, rt::TextFileEncoding::utf16be}) {
    const rt::DecodedTextFile as = rt::decode_text_file_as(bytes, encoding);
    const std::size_t cut = rt::cut_character_at_end(bytes, encoding);
    if (cut != std::string_view::npos && cut >= size) __builtin_trap();
    rt::encode_text_file(as.text, encoding);
  }
  return 0;
}
