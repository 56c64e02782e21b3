#include "runtime/forms_text_files.h"

#include <set>

#include "runtime/crypto.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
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

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Why the answers cannot be kept is told once for each answers file and
// cause, not at every question or every start of Tallyfold (which reads its
// word list at each start and, with nothing kept, asks each time). What was
// told is kept beside the file, in words the seller can read; where even
// that cannot be written, this run remembers it.
constexpr std::string_view kNotKeptNote = "文件编码（无法记住）.txt";
Guarded<std::set<std::string>> g_told_this_run;

void tell_answers_not_kept(const std::string& failure, const Window* owner) {
  const std::string mark = join_path(program_folder(), kNotKeptNote);
  const std::string said = gb_to_utf8(failure) + "\n";
  if (read_file(mark) == said) return;
  const std::string key = answers_path() + "\n" + failure;
  if (!g_told_this_run.with([&](std::set<std::string>& keys) { return keys.insert(key).second; })) return;
  (void)write_file(mark, said);
  MessageBoxOptions warning{Buttons::Ok, Icon::Warning, owner, 0};
  message_box("编码不确定的文件，您的选择无法记住，每次读取都会询问：" + failure +
                  "\r\n\r\n此提示只显示一次；修复后，选择会重新记住。",
              "无法记住文件编码", warning);
}

// An answers file of junk bytes is set aside under a name of its own (its
// bytes kept for whoever wants them) and the answers start afresh: refusing
// to write over it, as settings files are, would leave the seller asked at
// every start for good.
void set_aside_unreadable_answers(const Window* owner) {
  const std::string path = answers_path();
  const std::string why = ini_unreadable(path);
  if (why.empty() || !file_exists(path)) return;
  std::string aside;
  for (int n = 1; n < 100 && (aside.empty() || file_exists(aside) || dir_exists(aside)); ++n)
    aside = path + (n == 1 ? std::string(".无法读取") : ".无法读取" + std::to_string(n));
  if (!move_file(path, aside)) return;  // left to the failed write, which says why
  MessageBoxOptions warning{Buttons::Ok, Icon::Warning, owner, 0};
  message_box(why + "\r\n\r\n记住的文件编码选择已无法使用，原文件已改名为“" +
                  std::string(file_name_of(aside)) + "”保留，之后的选择记在新的" + std::string(kAnswersFile) +
                  "中。",
              "文件编码记录无法读取", warning);
}

void keep_answer(const std::string& content, TextFileEncoding encoding, const Window* owner) {
  set_aside_unreadable_answers(owner);
  const IniWritten kept =
      ini_write(answers_path(), kAnswersSection, content, text_file_encoding_name(encoding));
  if (kept) {
    const std::string mark = join_path(program_folder(), kNotKeptNote);
    if (file_exists(mark)) delete_file(mark);  // a later failure is told again
    return;
  }
  tell_answers_not_kept(kept.failure.empty() ? "无法写入 " + answers_path() : kept.failure, owner);
}

SellerTextReading settle(std::string_view bytes, std::string_view path, const Window* owner,
                         bool ask_anyway) {
  SellerTextReading settled{decode_text_file(bytes)};
  DecodedTextFile& read = settled.read;
  const std::string_view name = file_name_of(path);
  if (read.unreadable_line > 0) {
    // Bytes no encoding reads are shown as "?", never as other characters
    // the seller would not notice.
    MessageBoxOptions box{Buttons::Ok, Icon::Warning, owner, 0};
    message_box("文件“" + std::string(name) + "”第" + std::to_string(read.unreadable_line) +
                    "行含有无法识别的字节（文件被截断或混入了其它内容），这些字节按“?”读取。",
                "文件含有无法识别的字符", box);
  }
  if (!read.doubtful) return settled;
  DecodedTextFile other = read;
  other.text = std::move(other.other_text);
  other.encoding = read.other;
  other.other = read.encoding;
  read.other_text.clear();
  const bool utf8_likelier = read.encoding == TextFileEncoding::utf8;
  const std::string content = sha256_hex(bytes);
  if (!ask_anyway) {
    const std::string kept = ini_read(answers_path(), kAnswersSection, content);
    settled.answered =
        kept == text_file_encoding_name(read.encoding) || kept == text_file_encoding_name(other.encoding);
    if (kept == text_file_encoding_name(other.encoding)) settled.read = std::move(other);
    if (settled.answered) return settled;
  }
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
  if (answer != Answer::Yes && answer != Answer::No) return settled;
  if ((answer == Answer::Yes) != utf8_likelier) settled.read = std::move(other);
  settled.answered = true;
  keep_answer(content, settled.read.encoding, owner);
  return settled;
}

}  // namespace

DecodedTextFile confirm_text_reading(std::string_view bytes, std::string_view path, const Window* owner) {
  return settle(bytes, path, owner, false).read;
}

SellerTextReading settle_text_reading(std::string_view bytes, std::string_view path, const Window* owner) {
  return settle(bytes, path, owner, false);
}

SellerTextReading ask_text_reading_again(std::string_view bytes, std::string_view path, const Window* owner) {
  // Taken back even when the question is then closed unanswered: the seller
  // asked not to have that reading any more. An answer that stays kept
  // (the file cannot be written) is told as one that cannot be kept.
  const std::string content = sha256_hex(bytes);
  if (const IniWritten removed = ini_delete_key(answers_path(), kAnswersSection, content); !removed) {
    set_aside_unreadable_answers(owner);
    if (!ini_read(answers_path(), kAnswersSection, content).empty())
      tell_answers_not_kept(removed.failure.empty() ? "无法写入 " + answers_path() : removed.failure, owner);
  }
  return settle(bytes, path, owner, true);
}

DecodedTextFile ChosenTextFile::read(std::string path, std::string bytes, const Window* owner) {
  path_ = std::move(path);
  bytes_ = std::move(bytes);
  SellerTextReading reading = settle_text_reading(bytes_, path_, owner);
  show(reading);
  return std::move(reading.read);
}

std::optional<DecodedTextFile> ChosenTextFile::ask_again(const Window* owner) {
  if (path_.empty()) return std::nullopt;
  SellerTextReading reading = ask_text_reading_again(bytes_, path_, owner);
  show(reading);
  return std::move(reading.read);
}

void ChosenTextFile::show(const SellerTextReading& reading) {
  const bool shown = reading.answered;
  if (shown)
    note_.set_text("“" + std::string(file_name_of(path_)) + "”按 " +
                   std::string(text_file_encoding_name(reading.read.encoding)) + " 读取（您选择的读法）");
  note_.set_visible(shown);
  again_.set_visible(shown);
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
