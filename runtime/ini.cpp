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
#include <unordered_map>

#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace rt {
namespace {

struct Line {
  std::size_t begin;  // offset of the first byte
  std::size_t end;    // offset past the content (before CR/LF)
  std::size_t next;   // offset of the next line
};

std::vector<Line> split_lines(const std::string& s) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t nl = s.find('\n', pos);
    std::size_t next = nl == std::string::npos ? s.size() : nl + 1;
    std::size_t end = nl == std::string::npos ? s.size() : nl;
    if (end > pos && s[end - 1] == '\r') --end;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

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
    held_ = fd_ < 0 || lock_exclusive_bounded(fd_, "设置文件：" + std::string(file));
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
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

std::string line_break_of(const std::string& s) {
  const std::size_t nl = s.find('\n');
  if (nl == std::string::npos) return "\r\n";
  return nl > 0 && s[nl - 1] == '\r' ? "\r\n" : "\n";
}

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
  // Lines of a UTF-8 file that are not UTF-8 (a note pasted from a GB18030
  // file, a last line cut inside a character), by their program text: they
  // are written back as the bytes they were read from.
  std::unordered_map<std::string, std::string> foreign_lines;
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
  for (const Line& l : split_lines(s)) {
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

bool all_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where a character cut short at the end of `bytes` starts (a lead byte
// followed by fewer continuation bytes than it announces), or npos.
std::size_t cut_character_at_end(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (c >= 0x80 && c < 0xC0) continue;  // a continuation byte: look further back
    const std::size_t wanted = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    return wanted > back ? bytes.size() - back : std::string_view::npos;
  }
  return std::string_view::npos;
}

// How one line of a file reads on its own.
enum class LineKind { ascii, utf8, utf8_cut, gb18030, neither };

LineKind line_kind(std::string_view line, bool last) {
  if (all_ascii(line)) return LineKind::ascii;
  if (decode_text_file(line).encoding == TextFileEncoding::utf8) return LineKind::utf8;
  if (const std::size_t cut = last ? cut_character_at_end(line) : std::string_view::npos;
      cut != std::string_view::npos) {
    const std::string_view whole = line.substr(0, cut);
    if (all_ascii(whole) || decode_text_file(whole).encoding == TextFileEncoding::utf8)
      return LineKind::utf8_cut;
  }
  return utf8_to_gb(gb_to_utf8(line)) == line ? LineKind::gb18030 : LineKind::neither;
}

// The text of a file that is not one encoding throughout, read line by line:
// UTF-8 when its UTF-8 lines outnumber the others (or `mark_decides`: the
// file could be nothing but marked UTF-8), so one stray line does not make
// every Chinese key of a UTF-8 file unreadable. A file that starts with the
// mark keeps it. Lines that are not UTF-8 are kept as they are.
std::shared_ptr<const Parsed> parse_line_by_line(const std::string& bytes, bool mark, bool mark_decides) {
  const std::string_view body = std::string_view(bytes).substr(mark ? kUtf8Mark.size() : 0);
  const std::string body_text(body);
  const auto lines = split_lines(body_text);
  std::vector<LineKind> kinds;
  int utf8 = 0, other = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    kinds.push_back(
        line_kind(body.substr(l.begin, l.end - l.begin), l.next == body.size() && l.end == l.next));
    utf8 += kinds.back() == LineKind::utf8 || kinds.back() == LineKind::utf8_cut;
    other += kinds.back() == LineKind::gb18030;
    // Bytes of no known encoding: the file is not made sense of.
    if (kinds.back() == LineKind::neither) return nullptr;
  }
  if (!mark_decides && utf8 <= other) return nullptr;
  std::string text;
  std::unordered_map<std::string, std::string> foreign;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const std::string_view line = body.substr(l.begin, l.end - l.begin);
    std::string decoded;
    if (kinds[i] == LineKind::utf8) {
      decoded = utf8_to_gb(line);
    } else if (kinds[i] == LineKind::utf8_cut) {
      const std::size_t cut = cut_character_at_end(line);
      decoded = utf8_to_gb(line.substr(0, cut)) + std::string(line.substr(cut));
    } else {
      decoded.assign(line);
    }
    if (kinds[i] != LineKind::ascii && kinds[i] != LineKind::utf8) foreign.emplace(decoded, line);
    text += decoded;
    text.append(body.substr(l.end, l.next - l.end));
  }
  auto parsed = parse(std::move(text), mark ? TextFileEncoding::utf8_bom : TextFileEncoding::utf8);
  parsed->foreign_lines = std::move(foreign);
  return parsed;
}

// The bytes of `text` in the file's encoding; lines read as bytes of
// another encoding go back as those bytes.
std::string encode_settings(const std::string& text, const Parsed* read) {
  const TextFileEncoding encoding = read ? read->encoding : TextFileEncoding::gb18030;
  if (!read || read->foreign_lines.empty()) return encode_text_file(text, encoding);
  std::string out(encoding == TextFileEncoding::utf8_bom ? kUtf8Mark : std::string_view{});
  for (const Line& l : split_lines(text)) {
    const std::string line = text.substr(l.begin, l.end - l.begin);
    const auto kept = read->foreign_lines.find(line);
    out += kept != read->foreign_lines.end() ? kept->second : encode_text_file(line, TextFileEncoding::utf8);
    out.append(text, l.end, l.next - l.end);
  }
  return out;
}

std::shared_ptr<const Parsed> parse_file_bytes(const std::string& bytes) {
  DecodedTextFile decoded = decode_text_file(bytes);
  // A file that did not read as UTF-8 throughout may be UTF-8 but for a line.
  const bool mark = decoded.encoding == TextFileEncoding::utf8_bom;
  // UTF-8 after the mark can also be GB18030 throughout (its bytes pair up
  // into GB18030 characters): then the lines decide, the mark stays.
  const bool marked = bytes.starts_with(kUtf8Mark);
  if ((decoded.encoding == TextFileEncoding::gb18030 && !all_ascii(bytes)) || (mark && !decoded.exact))
    if (auto by_lines = parse_line_by_line(bytes, marked, mark);
        by_lines && encode_settings(by_lines->text, by_lines.get()) == bytes)
      return by_lines;
  auto parsed = parse(std::move(decoded.text), decoded.encoding);
  if (!decoded.exact) {
    // The seller is told which line to mend.
    std::size_t number = 0;
    for (const Line& l : split_lines(bytes)) {
      ++number;
      const std::string_view line(bytes.data() + l.begin, l.end - l.begin);
      if (gb_to_utf8(utf8_to_gb(line)) != line) break;
    }
    parsed->problem = "第" + std::to_string(number) + "行含有无法识别的字符";
  }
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
  static std::mutex mu;
  static std::map<std::string, bool> done;
  {
    std::lock_guard lock(mu);
    if (!done.emplace(native_path(file), true).second) return;
  }
  // Looked for without the lock first, so that reading alone adds no lock file.
  const std::string native = native_path(file);
  if (dead_writers_copies(native).empty()) return;
  FileLock lock(file);
  if (!lock.held()) return;
  for (const std::string& copy : dead_writers_copies(native)) ::unlink(copy.c_str());
}

thread_local std::string t_failure;

bool fail(std::string message) {
  t_failure = std::move(message);
  return false;
}

// Changes a file under its lock: `edit` gets the current text (empty for a
// missing file) and gives the new one, or nullopt to leave it as it is. A
// file that is there but could not be read, or not made sense of, is never
// replaced: what it holds would be lost.
bool change_file(std::string_view file,
                 const std::function<std::optional<std::string>(const std::string&)>& edit) {
  t_failure.clear();
  tidy_once(file);
  FileLock lock(file);
  if (!lock.held()) {
    const std::string holder = last_lock_holder();
    return fail("设置文件正被" + (holder.empty() ? std::string("其它程序") : holder) + "占用，等待超时：" +
                std::string(file));
  }
  const Loaded current = load(file);
  if (!current.unreadable.empty())
    return fail("设置文件无法读取：" + std::string(file) + "（" + current.unreadable + "）");
  if (current.parsed && !current.parsed->problem.empty())
    return fail("设置文件无法读取：" + std::string(file) + "（" + current.parsed->problem + "）");
  static const std::string none;
  const std::string& s = current.parsed ? current.parsed->text : none;
  std::optional<std::string> out = edit(s);
  if (!out || *out == s) return true;
  const std::string native = native_path(file);
  const std::string target = write_target(native);
  const TextFileEncoding encoding = current.parsed ? current.parsed->encoding : TextFileEncoding::gb18030;
  if (target.empty() || !replace_atomically(target, encode_settings(*out, current.parsed.get())))
    return fail("设置保存失败，无法写入设置文件：" + std::string(file));
  auto written = parse(std::move(*out), encoding);
  if (current.parsed) written->foreign_lines = current.parsed->foreign_lines;
  remember(native, std::move(written));
  return true;
}

}  // namespace

std::string ini_read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view def) {
  const auto parsed = load(file).parsed;
  if (!parsed) return std::string(def);
  auto it = parsed->values.find(folded(trim(section)) + '\n' + folded(trim(key)));
  return it == parsed->values.end() ? std::string(def) : it->second;
}

bool ini_write(std::string_view file, std::string_view section, std::string_view key,
               std::string_view value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  const std::string_view sec = trim(section), k = trim(key);
  if (sec.empty() || k.empty()) return false;
  return change_file(file, [&](const std::string& s) -> std::optional<std::string> {
    const auto lines = split_lines(s);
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
      if (!prefix.empty() && prefix.back() != '\n') prefix += br;
      return prefix + entry + br + s.substr(at);
    }
    std::string out = s;
    if (!out.empty() && out.back() != '\n') out += br;
    out.append(1, '[').append(sec).append(1, ']').append(br).append(entry).append(br);
    return out;
  });
}

bool ini_delete_key(std::string_view file, std::string_view section, std::string_view key) {
  return change_file(file, [&](const std::string& s) -> std::optional<std::string> {
    const auto lines = split_lines(s);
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

std::string ini_last_failure() { return t_failure; }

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
