#include "runtime/ini.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/text.h"

namespace rt {
namespace {

using Line = LineSpan;

std::string_view trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// ASCII letters fold only where a character starts, never inside a two- or four-byte one.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  while (i < a.size()) {
    const std::size_t n = gb_char_length(a, i);
    if (n == 1) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    } else if (a.substr(i, n) != b.substr(i, n)) {
      return false;
    }
    i += n;
  }
  return true;
}

std::optional<std::string_view> section_name(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> key_line(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

struct Found {
  bool section = false;
  std::size_t section_end_line = 0;  // index of the line after the section's last key line
  std::optional<std::size_t> key_line_index;
};

Found locate(const std::string& s, const std::vector<Line>& lines, std::string_view section,
             std::string_view key) {
  Found f;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text(s.data() + lines[i].begin, lines[i].end - lines[i].begin);
    if (auto name = section_name(text)) {
      if (inside) break;  // the first matching section is the one used
      inside = same_name(*name, section);
      if (inside) {
        f.section = true;
        f.section_end_line = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    if (auto kl = key_line(text)) {
      f.section_end_line = i + 1;
      if (!f.key_line_index && same_name(kl->key, key)) f.key_line_index = i;
    }
  }
  return f;
}

class FileLock {
 public:
  explicit FileLock(std::string_view file) {
    const std::string lock = native_path(file) + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A folder where no lock file can be made: the write that follows fails
    // there too and says so.
    taken_ = fd_ < 0 ? LockOutcome::taken() : lock_exclusive_bounded(fd_, "设置文件：" + std::string(file));
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return taken_.held; }
  // The program the wait gave up on, when the lock is not held.
  const std::string& gave_up_on() const { return taken_.gave_up_on; }

 private:
  int fd_ = -1;
  LockOutcome taken_;
};

// Where the file's bytes live: a settings file that is a link to a file kept
// elsewhere is written there, so the link stays and the target is what later
// reads see. Empty when the link leads nowhere.
std::string write_target(const std::string& native) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return native;
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (!resolved) return {};
  std::string target(resolved);
  std::free(resolved);
  return target;
}

bool replace_atomically(const std::string& native, const std::string& content) {
  // Owner-only whatever the old file's mode: section "服务" holds secrets.
  constexpr mode_t mode = 0600;
  const std::string tmp = native + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t off = 0;
  bool ok = true;
  while (off < content.size()) {
    const ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    off += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), native.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// New lines end as the file's first line does.
std::string line_break_of(const std::string& s) {
  const auto lines = line_spans(s);
  if (lines.empty() || lines.front().next == lines.front().end) return "\r\n";
  return s.substr(lines.front().end, lines.front().next - lines.front().end);
}

bool ends_a_line(const std::string& s) { return !s.empty() && (s.back() == '\n' || s.back() == '\r'); }

std::string strip_quotes(std::string_view v) {
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// ASCII letters folded where a character starts, as same_name compares.
std::string folded(std::string_view name) {
  std::string out(name);
  std::size_t i = 0;
  while (i < out.size()) {
    const std::size_t n = gb_char_length(out, i);
    if (n == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += n;
  }
  return out;
}

// A file read once and looked up by section and key with the reading rules
// above: the first section of a name counts, and in it the first key.
struct Parsed {
  std::string text;  // program text, whatever the file's encoding
  TextFileEncoding encoding = TextFileEncoding::gb18030;
  // The content of each line (without its line end) as program text and as
  // the bytes it was read from: a line is read in its own encoding (a block
  // pasted from a GB18030 file into a UTF-8 one, a last line cut inside a
  // character), and every line a write leaves alone goes back as its bytes.
  // Empty where the file is one encoding throughout.
  std::vector<std::pair<std::string, std::string>> line_bytes;
  // A last line cut inside a character (a copy cut short): the cut bytes at
  // the file's end, and how many chars of `text` show them at its end.
  std::string cut_bytes;
  std::size_t cut_shown = 0;
  // Why the reader could not make full sense of the file; empty when it
  // could. Such a file is read as far as it goes but never written over.
  std::string problem;
  // Sections and keys given again (the first counts), for the seller.
  std::vector<std::string> repeats;
  std::unordered_map<std::string, std::string> values;             // folded section + '\n' + folded key
  std::unordered_map<std::string, std::vector<std::string>> keys;  // folded section → key names
};

std::shared_ptr<Parsed> parse(std::string text, TextFileEncoding encoding = TextFileEncoding::gb18030) {
  auto p = std::make_shared<Parsed>();
  p->text = std::move(text);
  p->encoding = encoding;
  const std::string& s = p->text;
  std::unordered_map<std::string, std::size_t> seen;  // line of each section's first header
  std::unordered_map<std::string, std::size_t> key_seen;
  std::vector<std::string>* keys = nullptr;
  std::string section;
  std::size_t number = 0;
  const auto repeated = [&](std::size_t first, std::string what) {
    p->repeats.push_back("第" + std::to_string(number) + "行的" + what + "与第" + std::to_string(first) +
                         "行重复，不被使用");
  };
  for (const Line& l : line_spans(s)) {
    ++number;
    const std::string_view line(s.data() + l.begin, l.end - l.begin);
    if (auto name = section_name(line)) {
      section = folded(*name);
      const auto [at, first] = seen.emplace(section, number);
      keys = first ? &p->keys[section] : nullptr;
      if (!first) repeated(at->second, "节[" + std::string(*name) + "]");
      continue;
    }
    const std::string_view t = trim(line);
    if (!t.empty() && t.front() == '[' && p->problem.empty()) {
      // The keys below it belong to a section the reader cannot name: a
      // write would add that section a second time and hide them.
      p->problem = "第" + std::to_string(number) + "行的节名缺少“]”";
    }
    if (!keys) continue;
    if (auto kl = key_line(line)) {
      keys->emplace_back(kl->key);
      const std::string key = section + '\n' + folded(kl->key);
      p->values.emplace(key, strip_quotes(kl->value));
      if (const auto [at, first] = key_seen.emplace(key, number); !first)
        repeated(at->second, "“" + std::string(kl->key) + "”");
    }
  }
  return p;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The text of a file read line by line as every text file a seller hands
// the programs is (rt::decode_text_file; UTF-16 aside: its line ends are no
// single bytes). New lines are written in the encoding most of its lines
// have (UTF-8 with its mark where it starts with one), so one pasted or cut
// line neither decides for the others nor is read as one of them. Nobody
// is asked here: a close line takes the likelier reading.
std::shared_ptr<Parsed> parse_lines(const std::string& bytes) {
  DecodedTextFile read = decode_text_file(bytes);
  std::vector<std::pair<std::string, std::string>> line_bytes;
  line_bytes.reserve(read.lines.size());
  for (const DecodedLine& l : read.lines)
    line_bytes.emplace_back(read.text.substr(l.text_begin, l.text_end - l.text_begin),
                            bytes.substr(l.begin, l.end - l.begin));
  auto parsed = parse(std::move(read.text), read.encoding);
  if (read.unreadable_line > 0)
    parsed->problem = "第" + std::to_string(read.unreadable_line) + "行含有无法识别的字符";
  if (!read.lines.empty() && parsed->problem.empty()) {
    // A UTF-8 cut shows as "?", a GB18030 one as its bytes.
    const DecodedLine& last = read.lines.back();
    const std::string_view line = std::string_view(bytes).substr(last.begin, last.end - last.begin);
    const std::size_t at = last.next == last.end ? cut_character_at_end(line, last.encoding) : line.npos;
    const std::string cut = at == line.npos ? std::string() : std::string(line.substr(at));
    const std::string shown = last.encoding == TextFileEncoding::utf8 ? std::string("?") : cut;
    if (!cut.empty() && parsed->text.ends_with(shown)) {
      parsed->cut_bytes = cut;
      parsed->cut_shown = shown.size();
    }
  }
  parsed->line_bytes = std::move(line_bytes);
  return parsed;
}

// The bytes of `text` in the file's encoding. The lines a write left as they
// were (those before and after the lines it changed) go back as the bytes
// they were read from; the others are written in the file's encoding.
std::string encode_lines(const std::string& text, TextFileEncoding encoding,
                         const std::vector<std::pair<std::string, std::string>>& old_lines,
                         std::vector<std::pair<std::string, std::string>>* written_lines) {
  if (old_lines.empty()) return encode_text_file(text, encoding);
  const TextFileEncoding line_encoding =
      encoding == TextFileEncoding::gb18030 ? TextFileEncoding::gb18030 : TextFileEncoding::utf8;
  const std::vector<LineSpan> lines = line_spans(text);
  const auto content = [&](std::size_t i) {
    return std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin);
  };
  std::size_t same_before = 0, same_after = 0;
  while (same_before < lines.size() && same_before < old_lines.size() &&
         content(same_before) == old_lines[same_before].first)
    ++same_before;
  while (same_after < lines.size() - same_before && same_after < old_lines.size() - same_before &&
         content(lines.size() - 1 - same_after) == old_lines[old_lines.size() - 1 - same_after].first)
    ++same_after;
  std::string out(encoding == TextFileEncoding::utf8_bom ? kUtf8Mark : std::string_view{});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string bytes;
    if (i < same_before)
      bytes = old_lines[i].second;
    else if (i >= lines.size() - same_after)
      bytes = old_lines[old_lines.size() - (lines.size() - i)].second;
    else
      bytes = encode_text_file(content(i), line_encoding);
    out += bytes;
    out.append(text, lines[i].end, lines[i].next - lines[i].end);
    if (written_lines) written_lines->emplace_back(content(i), std::move(bytes));
  }
  return out;
}

// What a write leaves: the bytes written and the text they read as.
struct Written {
  std::string bytes;
  std::string text;
  std::vector<std::pair<std::string, std::string>> line_bytes;
  std::string cut_bytes;  // as Parsed has them
  std::size_t cut_shown = 0;
};

// `after`, the text of `read` (`before`) as a write changed it, in the
// file's bytes. A last line cut inside a character is no fault only as the
// file's end: while the write leaves that line last, its cut bytes go back
// after it; where the write gives it a line end (a setting added after it),
// the cut character is dropped, or it would sit mid-file as a line no
// reading makes sense of and the next start would find the file malformed.
Written encode_settings(const std::string& before, std::string after, const Parsed* read) {
  Written w;
  const TextFileEncoding encoding = read ? read->encoding : TextFileEncoding::gb18030;
  static const std::vector<std::pair<std::string, std::string>> none;
  const auto& old_lines = read ? read->line_bytes : none;
  const auto finish = [&](const std::vector<std::pair<std::string, std::string>>& lines) {
    w.bytes = encode_lines(after, encoding, lines, old_lines.empty() ? nullptr : &w.line_bytes);
    w.text = std::move(after);
  };
  if (!read || read->cut_bytes.empty()) {
    finish(old_lines);
    return w;
  }
  const std::size_t shown = read->cut_shown;
  const std::string_view last = std::string_view(before).substr(line_spans(before).back().begin);
  const bool stays_last = after.ends_with(last) && (after.size() == last.size() ||
                                                    ends_a_line(after.substr(0, after.size() - last.size())));
  const bool ended = !stays_last && after.starts_with(before) && after.size() > before.size() &&
                     (after[before.size()] == '\r' || after[before.size()] == '\n');
  if (!stays_last && !ended) {  // the cut line itself was written over or removed
    finish(old_lines);
    return w;
  }
  // The lines as if the cut had never been there.
  std::vector<std::pair<std::string, std::string>> lines = old_lines;
  if (!lines.empty()) {
    lines.back().first.resize(lines.back().first.size() - shown);
    lines.back().second.resize(lines.back().second.size() - read->cut_bytes.size());
  }
  const std::string cut_text = after.substr((stays_last ? after.size() : before.size()) - shown, shown);
  after.erase((stays_last ? after.size() : before.size()) - shown, shown);
  finish(lines);
  if (stays_last) {
    w.bytes += read->cut_bytes;
    w.text += cut_text;
    if (!w.line_bytes.empty()) {
      w.line_bytes.back().first += cut_text;
      w.line_bytes.back().second += read->cut_bytes;
    }
    w.cut_bytes = read->cut_bytes;
    w.cut_shown = shown;
  }
  return w;
}

std::shared_ptr<const Parsed> parse_file_bytes(const std::string& bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // Cut inside its last character, it reads as a UTF-8 file cut so does.
    const auto encoding =
        bytes.starts_with("\xFF\xFE") ? TextFileEncoding::utf16le : TextFileEncoding::utf16be;
    const std::size_t cut = cut_character_at_end(bytes, encoding);
    DecodedTextFile decoded = decode_text_file_as(std::string_view(bytes).substr(0, cut), encoding);
    if (cut != std::string::npos) decoded.text += '?';
    auto parsed = parse(std::move(decoded.text), decoded.encoding);
    if (decoded.unreadable_line > 0)
      parsed->problem = "第" + std::to_string(decoded.unreadable_line) + "行含有无法识别的字符";
    if (cut != std::string::npos) {
      parsed->cut_bytes = bytes.substr(cut);
      parsed->cut_shown = 1;
    }
    return parsed;
  }
  auto parsed = parse_lines(bytes);
  // One encoding throughout: the text is written back whole.
  if (encode_text_file(parsed->text, parsed->encoding) == bytes) parsed->line_bytes.clear();
  return parsed;
}

// The identity and modification stamp of a file: a parsed copy is good while
// they stay the same.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime = 0, ctime = 0;
  bool operator==(const Stamp&) const = default;
};

bool stamp_of(const std::string& native, Stamp& out) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
         st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
  return true;
}

struct CacheEntry {
  Stamp stamp;
  std::shared_ptr<const Parsed> parsed;
};
// Held across the second look at a file read meanwhile, so that an entry goes
// in only for the file as it still is.
std::mutex g_cache_mu;
std::map<std::string, CacheEntry> g_cache;
std::atomic<std::uint64_t> g_disk_reads{0};

void remember(const std::string& native, std::shared_ptr<const Parsed> parsed) {
  Stamp stamp;
  std::lock_guard lock(g_cache_mu);
  if (stamp_of(native, stamp))
    g_cache[native] = {stamp, std::move(parsed)};
  else
    g_cache.erase(native);
}

// Copies "<file>.tmp<pid>" left by writers that died before renaming them
// (checked again under the file's lock, where no live writer has one).
std::vector<std::string> dead_writers_copies(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash);
  const std::string prefix = native.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp";
  std::vector<std::string> copies;
  for (const DirEntry& e : list_dir(from_native_path(folder))) {
    const std::string name = native_path(e.name);
    if (e.is_dir || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) copies.push_back(folder + "/" + name);
  }
  return copies;
}

// Once per file and run, before its first use.
void tidy_once(std::string_view file);

// What reading a file gave: its parsed text, nothing because it is not there
// (or is no regular file), or nothing because it is there but unreadable.
struct Loaded {
  std::shared_ptr<const Parsed> parsed;
  std::string unreadable;  // why, when the file exists but could not be read
};

std::string read_error_text(int error) {
  if (error == EACCES || error == EPERM) return "没有读取权限";
  return "读取出错（错误码 " + std::to_string(error) + "）";
}

// Why a path that is no regular file is more than missing: a link that leads
// nowhere (a drive not mounted), a folder in the file's place, a folder on the
// way that cannot be searched. Empty when nothing is there at all.
std::string not_a_file(const std::string& native) {
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "该位置是一个文件夹" : "不是普通文件";
  const int error = errno;
  if (error == EACCES || error == EPERM) return "没有权限进入它所在的文件夹";
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(native.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return "链接指向的位置不存在：" + from_native_path(target);
  }
  if (error == ENOENT || error == ENOTDIR) return {};
  return read_error_text(error);
}

// The parsed file, read from disk only when it changed.
Loaded load(std::string_view file) {
  tidy_once(file);
  const std::string native = native_path(file);
  Stamp stamp;
  if (!stamp_of(native, stamp)) return {nullptr, not_a_file(native)};
  {
    std::lock_guard lock(g_cache_mu);
    auto it = g_cache.find(native);
    if (it != g_cache.end() && it->second.stamp == stamp) return {it->second.parsed, {}};
  }
  std::string bytes;
  if (!read_file(file, bytes)) {
    const int error = errno;
    // Gone between the look and the read: as if it had never been there.
    if (!stamp_of(native, stamp)) return {};
    return {nullptr, read_error_text(error)};
  }
  ++g_disk_reads;
  auto parsed = parse_file_bytes(bytes);
  std::lock_guard lock(g_cache_mu);
  // Kept only when the file did not change while it was read.
  Stamp after;
  if (stamp_of(native, after) && after == stamp) g_cache[native] = {stamp, parsed};
  return {parsed, {}};
}

void tidy_once(std::string_view file) {
  static Guarded<std::set<std::string>> done;
  if (!done.with([&](std::set<std::string>& files) { return files.insert(native_path(file)).second; }))
    return;
  // Looked for without the lock first, so that reading alone adds no lock file.
  const std::string native = native_path(file);
  if (dead_writers_copies(native).empty()) return;
  FileLock lock(file);
  if (!lock.held()) return;
  for (const std::string& copy : dead_writers_copies(native)) ::unlink(copy.c_str());
}

IniWritten ini_failure(std::string message) { return {false, std::move(message)}; }

// Changes a file under its lock: `edit` gets the current text (empty for a
// missing file) and gives the new one, or nullopt to leave it as it is. A
// file that is there but could not be read, or not made sense of, is never
// replaced: what it holds would be lost.
IniWritten change_file(std::string_view file,
                       const std::function<std::optional<std::string>(const std::string&)>& edit) {
  tidy_once(file);
  FileLock lock(file);
  if (!lock.held()) return ini_failure(lock_gave_up_text("设置文件", file, lock.gave_up_on()));
  const Loaded current = load(file);
  if (!current.unreadable.empty())
    return ini_failure("设置文件无法读取：" + std::string(file) + "（" + current.unreadable + "）");
  if (current.parsed && !current.parsed->problem.empty())
    return ini_failure("设置文件无法读取：" + std::string(file) + "（" + current.parsed->problem + "）");
  static const std::string none;
  const std::string& s = current.parsed ? current.parsed->text : none;
  std::optional<std::string> out = edit(s);
  if (!out || *out == s) return {true, {}};
  const std::string native = native_path(file);
  const std::string target = write_target(native);
  const TextFileEncoding encoding = current.parsed ? current.parsed->encoding : TextFileEncoding::gb18030;
  Written w = encode_settings(s, std::move(*out), current.parsed.get());
  if (target.empty() || !replace_atomically(target, w.bytes))
    return ini_failure("设置保存失败，无法写入设置文件：" + std::string(file));
  auto written = parse(std::move(w.text), encoding);
  written->line_bytes = std::move(w.line_bytes);
  written->cut_bytes = std::move(w.cut_bytes);
  written->cut_shown = w.cut_shown;
  remember(native, std::move(written));
  return {true, {}};
}

}  // namespace

std::string ini_read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view def) {
  const auto parsed = load(file).parsed;
  if (!parsed) return std::string(def);
  auto it = parsed->values.find(folded(trim(section)) + '\n' + folded(trim(key)));
  return it == parsed->values.end() ? std::string(def) : it->second;
}

IniWritten ini_write(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  const std::string_view sec = trim(section), k = trim(key);
  if (sec.empty() || k.empty()) return {};
  return change_file(file, [&](const std::string& s) -> std::optional<std::string> {
    const auto lines = line_spans(s);
    const Found f = locate(s, lines, sec, k);
    const std::string br = line_break_of(s);
    const std::string entry = std::string(k) + "=" + clean;
    if (f.key_line_index) {
      const Line& l = lines[*f.key_line_index];
      return s.substr(0, l.begin) + entry + s.substr(l.end);
    }
    if (f.section) {
      const std::size_t at = f.section_end_line < lines.size() ? lines[f.section_end_line].begin : s.size();
      std::string prefix = s.substr(0, at);
      if (!prefix.empty() && !ends_a_line(prefix)) prefix += br;
      return prefix + entry + br + s.substr(at);
    }
    std::string out = s;
    if (!out.empty() && !ends_a_line(out)) out += br;
    out.append(1, '[').append(sec).append(1, ']').append(br).append(entry).append(br);
    return out;
  });
}

IniWritten ini_delete_key(std::string_view file, std::string_view section, std::string_view key) {
  return change_file(file, [&](const std::string& s) -> std::optional<std::string> {
    const auto lines = line_spans(s);
    const Found f = locate(s, lines, trim(section), trim(key));
    if (!f.key_line_index) return std::nullopt;
    const Line& l = lines[*f.key_line_index];
    return s.substr(0, l.begin) + s.substr(l.next);
  });
}

std::vector<std::string> ini_keys(std::string_view file, std::string_view section) {
  const auto parsed = load(file).parsed;
  if (!parsed) return {};
  auto it = parsed->keys.find(folded(trim(section)));
  return it == parsed->keys.end() ? std::vector<std::string>{} : it->second;
}

std::string ini_unreadable(std::string_view file) {
  const Loaded current = load(file);
  if (!current.unreadable.empty())
    return "设置文件无法读取：" + std::string(file) + "（" + current.unreadable + "）";
  if (current.parsed && !current.parsed->problem.empty())
    return "设置文件无法读取：" + std::string(file) + "（" + current.parsed->problem + "）";
  return {};
}

std::string ini_repeats(std::string_view file) {
  const auto parsed = load(file).parsed;
  if (!parsed || parsed->repeats.empty()) return {};
  std::string text = "设置文件 " + std::string(file) + " 中有重复的节或设置，程序只使用第一个：";
  for (std::size_t i = 0; i < parsed->repeats.size(); ++i) text += (i ? "；" : "") + parsed->repeats[i];
  return text;
}

std::uint64_t ini_disk_reads() { return g_disk_reads; }

}  // namespace rt
