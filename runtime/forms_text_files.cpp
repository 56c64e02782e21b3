#include "runtime/forms_text_files.h"

#include "runtime/files.h"
#include "runtime/forms_commands.h"

namespace rt {
namespace {

// The first lines of a list, each cut short, as the seller would look at them.
std::string first_words(std::string_view text) {
  constexpr std::size_t kLines = 3, kCharacters = 24;
  std::string out;
  std::size_t lines = 0;
  std::size_t at = 0;
  while (at < text.size() && lines < kLines) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    std::size_t cut = 0, characters = 0;
    while (cut < line.size() && characters < kCharacters) {
      cut += gb_char_length(line, cut);
      ++characters;
    }
    out += "    ";
    out += line.substr(0, cut);
    if (cut < line.size()) out += "…";
    out += "\r\n";
    ++lines;
  }
  return out;
}

}  // namespace

DecodedTextFile confirm_text_reading(std::string_view bytes, std::string_view path, const Window* owner) {
  DecodedTextFile read = decode_text_file(bytes);
  if (!read.doubtful) return read;
  DecodedTextFile other = decode_text_file_as(bytes, read.other);
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string read_as(text_file_encoding_name(read.encoding));
  const std::string other_as(text_file_encoding_name(read.other));
  const std::string question = "文件“" + std::string(name) + "”的编码无法确定，按 " + read_as +
                               " 读出的前几行是：\r\n\r\n" + first_words(read.text) + "\r\n按 " + other_as +
                               " 读则是：\r\n\r\n" + first_words(other.text) + "\r\n是否改按 " + other_as +
                               " 读取？";
  if (message_box(question, "确认文件编码", {Buttons::YesNo, Icon::Question, owner, 0}) != Answer::Yes)
    return read;
  return other;
}

bool read_seller_text_file(std::string_view path, std::string& out, const Window* owner) {
  std::string bytes;
  if (!read_file(path, bytes)) {
    out.clear();
    return false;
  }
  out = confirm_text_reading(bytes, path, owner).text;
  return true;
}

std::string read_seller_text_file(std::string_view path, const Window* owner) {
  std::string out;
  read_seller_text_file(path, out, owner);
  return out;
}

}  // namespace rt
