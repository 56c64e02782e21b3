#include "runtime/ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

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
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

bool replace_atomically(std::string_view file, const std::string& content) {
  const std::string native = native_path(file);
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0) mode = st.st_mode & 07777;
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

}  // namespace

std::string ini_read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view def) {
  std::string s;
  if (!read_file(file, s)) return std::string(def);
  const auto lines = split_lines(s);
  const Found f = locate(s, lines, trim(section), trim(key));
  if (!f.key_line_index) return std::string(def);
  const Line& l = lines[*f.key_line_index];
  const auto kl = key_line(std::string_view(s.data() + l.begin, l.end - l.begin));
  return strip_quotes(kl->value);
}

bool ini_write(std::string_view file, std::string_view section, std::string_view key,
               std::string_view value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  const std::string_view sec = trim(section), k = trim(key);
  if (sec.empty() || k.empty()) return false;

  FileLock lock(file);
  std::string s;
  read_file(file, s);
  const auto lines = split_lines(s);
  const Found f = locate(s, lines, sec, k);
  const std::string br = line_break_of(s);
  const std::string entry = std::string(k) + "=" + clean;

  std::string out;
  if (f.key_line_index) {
    const Line& l = lines[*f.key_line_index];
    out = s.substr(0, l.begin) + entry + s.substr(l.end);
  } else if (f.section) {
    const std::size_t at = f.section_end_line < lines.size() ? lines[f.section_end_line].begin : s.size();
    std::string prefix = s.substr(0, at);
    if (!prefix.empty() && prefix.back() != '\n') prefix += br;
    out = prefix + entry + br + s.substr(at);
  } else {
    out = s;
    if (!out.empty() && out.back() != '\n') out += br;
    out.append(1, '[').append(sec).append(1, ']').append(br).append(entry).append(br);
  }
  if (out == s) return true;
  return replace_atomically(file, out);
}

bool ini_delete_key(std::string_view file, std::string_view section, std::string_view key) {
  FileLock lock(file);
  std::string s;
  if (!read_file(file, s)) return true;
  const auto lines = split_lines(s);
  const Found f = locate(s, lines, trim(section), trim(key));
  if (!f.key_line_index) return true;
  const Line& l = lines[*f.key_line_index];
  return replace_atomically(file, s.substr(0, l.begin) + s.substr(l.next));
}

std::vector<std::string> ini_keys(std::string_view file, std::string_view section) {
  std::vector<std::string> keys;
  std::string s;
  if (!read_file(file, s)) return keys;
  bool inside = false;
  for (const Line& l : split_lines(s)) {
    const std::string_view text(s.data() + l.begin, l.end - l.begin);
    if (auto name = section_name(text)) {
      if (inside) break;
      inside = same_name(*name, trim(section));
      continue;
    }
    if (inside)
      if (auto kl = key_line(text)) keys.emplace_back(kl->key);
  }
  return keys;
}

}  // namespace rt
