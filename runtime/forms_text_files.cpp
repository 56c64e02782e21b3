#include "runtime/forms_text_files.h"

#include "runtime/crypto.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/ini.h"

namespace rt {
namespace {

// A line cut to what the seller needs to see: where it differs from the
// other reading, a few characters before that and some after.
std::string around(std::string_view line, std::size_t characters_before) {
  constexpr std::size_t kLead = 8, kShown = 24;
  std::size_t at = 0, skipped = 0;
  while (characters_before > kLead + skipped && at < line.size()) {
    at += gb_char_length(line, at);
    ++skipped;
  }
  std::size_t cut = at, characters = 0;
  while (cut < line.size() && characters < kShown) {
    cut += gb_char_length(line, cut);
    ++characters;
  }
  return std::string(at > 0 ? "…" : "") + std::string(line.substr(at, cut - at)) +
         (cut < line.size() ? "…" : "");
}

// The first lines that read differently, each as both readings have it.
// Lines both readings share (a link list's addresses) tell the seller
// nothing and are left out.
std::string differing_lines(std::string_view as_utf8, std::string_view as_gb18030) {
  constexpr std::size_t kLines = 5;
  const std::vector<LineSpan> a = line_spans(as_utf8), b = line_spans(as_gb18030);
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size() && shown < kLines; ++i) {
    const std::string_view x = as_utf8.substr(a[i].begin, a[i].end - a[i].begin);
    const std::string_view y = as_gb18030.substr(b[i].begin, b[i].end - b[i].begin);
    if (x == y) continue;
    std::size_t same = 0, characters = 0;
    while (same < x.size() && same < y.size()) {
      const std::size_t n = gb_char_length(x, same);
      if (n != gb_char_length(y, same) || x.substr(same, n) != y.substr(same, n)) break;
      same += n;
      ++characters;
    }
    out += "第" + std::to_string(i + 1) + "行：" + around(x, characters) + "　｜　" + around(y, characters) +
           "\r\n";
    ++shown;
  }
  return out;
}

// The seller's answers, kept by the file's content rather than its name:
// Tallyfold reads its lists at every start, and a list answered once must
// not be asked about again, while a list changed since is asked afresh. A
// file of its own, as Config.ini is the seller's to read and edit; both
// programs write it under the profile files' lock.
constexpr std::string_view kAnswersFile = "文件编码.ini";
constexpr std::string_view kAnswersSection = "文件编码";

std::string answers_path() { return join_path(program_folder(), kAnswersFile); }

}  // namespace

DecodedTextFile confirm_text_reading(std::string_view bytes, std::string_view path, const Window* owner) {
  DecodedTextFile read = decode_text_file(bytes);
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (read.unreadable_line > 0) {
    // Bytes no encoding reads are shown as "?", never as other characters
    // the seller would not notice.
    MessageBoxOptions box{Buttons::Ok, Icon::Warning, owner, 0};
    message_box("文件“" + std::string(name) + "”第" + std::to_string(read.unreadable_line) +
                    "行含有无法识别的字节（文件被截断或混入了其它内容），这些字节按“?”读取。",
                "文件含有无法识别的字符", box);
  }
  if (!read.doubtful) return read;
  DecodedTextFile other = read;
  other.text = std::move(other.other_text);
  other.encoding = read.other;
  other.other = read.encoding;
  read.other_text.clear();
  const bool utf8_likelier = read.encoding == TextFileEncoding::utf8;
  const std::string content = sha256_hex(bytes);
  const std::string kept = ini_read(answers_path(), kAnswersSection, content);
  if (kept == text_file_encoding_name(read.encoding)) return read;
  if (kept == text_file_encoding_name(other.encoding)) return other;
  const DecodedTextFile& as_utf8 = utf8_likelier ? read : other;
  const DecodedTextFile& as_gb18030 = utf8_likelier ? other : read;
  const std::string question =
      "文件“" + std::string(name) +
      "”的编码无法确定，两种读法不同的行是（左：按 UTF-8，右：按 GB18030）：\r\n\r\n" +
      differing_lines(as_utf8.text, as_gb18030.text) + "\r\n较可能的是按 " +
      std::string(text_file_encoding_name(read.encoding)) + " 读取。";
  MessageBoxOptions box{Buttons::YesNo, Icon::Question, owner, 0};
  box.yes_caption = "按 UTF-8 读取";
  box.no_caption = "按 GB18030 读取";
  box.default_answer = utf8_likelier ? Answer::Yes : Answer::No;
  const Answer answer = message_box(question, "确认文件编码", box);
  if (answer != Answer::Yes && answer != Answer::No) return read;
  DecodedTextFile& chosen = (answer == Answer::Yes) == utf8_likelier ? read : other;
  // Not kept (an answers file of junk bytes, or one that cannot be
  // written), the seller is asked again next time, and is told why now,
  // not left to wonder why every start asks.
  const IniWritten kept_now =
      ini_write(answers_path(), kAnswersSection, content, text_file_encoding_name(chosen.encoding));
  if (!kept_now) {
    MessageBoxOptions warning{Buttons::Ok, Icon::Warning, owner, 0};
    message_box("这次的选择无法记住，下次读取文件“" + std::string(name) + "”时仍会询问：" +
                    (kept_now.failure.empty() ? "无法写入 " + answers_path() : kept_now.failure),
                "无法记住文件编码", warning);
  }
  return std::move(chosen);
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
