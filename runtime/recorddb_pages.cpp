// The page check and the salvage of the record tables, past the engine: the
// whole-file check of every page, and the walk over the leaf pages that finds
// the records a damaged file still holds.
#include "runtime/recorddb_parts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "runtime/files.h"
#include "runtime/guarded.h"

namespace rt::recorddb_parts {
namespace {

bool read_at(int fd, unsigned char* buf, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buf + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The page checks of the encrypted format: salt in the first 16 bytes of the
// file, and at the end of each page an IV and an HMAC-SHA1 over the page's
// bytes and its number, keyed from the password and the salt. The page's
// bytes before the IV are AES-256-CBC under the key derived from the same.
class PageCheck {
 public:
  static constexpr std::size_t kReserve = 48, kIv = 16, kMac = 20;
  // The bytes of a page that hold the engine's data.
  static constexpr std::size_t kUsable = kPageSize - kReserve;

  PageCheck() = default;
  ~PageCheck() { EVP_CIPHER_CTX_free(cipher_); }
  PageCheck(const PageCheck&) = delete;
  PageCheck& operator=(const PageCheck&) = delete;

  // False when the salt cannot be read or the keys not derived.
  bool derive(int fd, std::string_view password) {
    unsigned char hmac_salt[16];
    if (password.empty() || !read_at(fd, salt_, sizeof salt_, 0)) return false;
    // Deriving is slow on purpose; a file checked again reuses its keys.
    std::string id(password);
    id.append(reinterpret_cast<const char*>(salt_), sizeof salt_);
    std::lock_guard lock(derived_mu());
    auto& known = derived_keys();
    if (auto it = known.find(id); it != known.end()) {
      std::memcpy(key_, it->second.data(), sizeof key_);
      std::memcpy(hmac_key_, it->second.data() + sizeof key_, sizeof hmac_key_);
      return derived_ = true;
    }
    for (std::size_t i = 0; i < sizeof salt_; ++i) hmac_salt[i] = salt_[i] ^ 0x3a;
    derived_ = PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt_, sizeof salt_,
                                      64000, sizeof key_, key_) == 1 &&
               PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key_), sizeof key_, hmac_salt,
                                      sizeof hmac_salt, 2, sizeof hmac_key_, hmac_key_) == 1;
    if (derived_) {
      if (known.size() >= kMaxCachedFiles) known.clear();
      std::vector<unsigned char>& keys = known[id];
      keys.assign(key_, key_ + sizeof key_);
      keys.insert(keys.end(), hmac_key_, hmac_key_ + sizeof hmac_key_);
    }
    return derived_;
  }
  // Whether the file still has the salt the keys were derived from (bytes
  // put back over the same file may have brought another).
  bool same_salt(int fd) const {
    unsigned char now[sizeof salt_];
    return derived_ && read_at(fd, now, sizeof now, 0) && std::memcmp(now, salt_, sizeof now) == 0;
  }
  // Whether page `pgno` (1-based) of `fd` is whole and passes its check.
  bool page_ok(int fd, std::uint32_t pgno) {
    page_.resize(kPageSize + 4);
    if (!derived_ || !read_at(fd, page_.data(), kPageSize, static_cast<off_t>(pgno - 1) * kPageSize))
      return false;
    const std::size_t begin = pgno == 1 ? 16 : 0;  // the salt stands outside the check
    const std::size_t signed_end = kUsable + kIv;
    unsigned char stored[kMac];
    std::memcpy(stored, page_.data() + signed_end, kMac);
    for (std::size_t i = 0; i < 4; ++i) page_[signed_end + i] = static_cast<unsigned char>(pgno >> (8 * i));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_size = 0;
    return HMAC(EVP_sha1(), hmac_key_, sizeof hmac_key_, page_.data() + begin, signed_end + 4 - begin, mac,
                &mac_size) &&
           mac_size >= kMac && std::memcmp(mac, stored, kMac) == 0;
  }
  // The engine's bytes of page `pgno` (kUsable of them; on page 1 the first
  // 16 are the salt), or nullptr when the page fails its check. Valid until
  // the next call.
  const unsigned char* page(int fd, std::uint32_t pgno) {
    if (!page_ok(fd, pgno)) return nullptr;
    if (!cipher_ && !(cipher_ = EVP_CIPHER_CTX_new())) return nullptr;
    const std::size_t begin = pgno == 1 ? 16 : 0;
    plain_.resize(kUsable);
    std::memcpy(plain_.data(), page_.data(), begin);
    int out = 0, last = 0;
    const bool ok =
        EVP_DecryptInit_ex(cipher_, EVP_aes_256_cbc(), nullptr, key_, page_.data() + kUsable) == 1 &&
        EVP_CIPHER_CTX_set_padding(cipher_, 0) == 1 &&
        EVP_DecryptUpdate(cipher_, plain_.data() + begin, &out, page_.data() + begin,
                          static_cast<int>(kUsable - begin)) == 1 &&
        EVP_DecryptFinal_ex(cipher_, plain_.data() + begin + out, &last) == 1 &&
        static_cast<std::size_t>(out + last) == kUsable - begin;
    return ok ? plain_.data() : nullptr;
  }

 private:
  static std::mutex& derived_mu() {
    static std::mutex mu;
    return mu;
  }
  static std::map<std::string, std::vector<unsigned char>>& derived_keys() {
    static std::map<std::string, std::vector<unsigned char>> keys;
    return keys;
  }
  bool derived_ = false;
  unsigned char salt_[16]{};
  unsigned char key_[32]{};
  unsigned char hmac_key_[32]{};
  std::vector<unsigned char> page_;
  std::vector<unsigned char> plain_;
  EVP_CIPHER_CTX* cipher_ = nullptr;
};

}  // namespace

// When the engine cannot read the first page, a wrong password and a damaged
// page look alike. If one of the pages after it passes its check, the
// password is right and the first page is damaged.
bool password_fits_later_page(const std::string& native, std::string_view password) {
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  PageCheck check;
  bool fits = false;
  if (check.derive(fd, password))
    for (std::uint32_t pgno = 2; pgno <= 4 && !fits; ++pgno) fits = check.page_ok(fd, pgno);
  ::close(fd);
  return fits;
}

namespace {

// SQLite's lock bytes (the unix VFS's PENDING_BYTE and the shared range
// after it). A read lock there keeps any writer from changing the file.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedLockFirst = kPendingByte + 2;
constexpr off_t kSharedLockSize = 510;
// The page holding the lock bytes is never written: a file past 1 GiB has a
// hole there, which no check can pass.
constexpr std::uint32_t kLockBytePage = kPendingByte / kPageSize + 1;

FileStamp stamp_of(const struct stat& st) {
  return {{st.st_dev, st.st_ino}, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace

FileStamp file_stamp(const std::string& native) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return {};
  return stamp_of(st);
}

// Checks every page of an encrypted file. The engine reports a page that
// fails its check as a plain error, like many others, so a failed read asks
// here whether the file is damaged. It looks only while no writer can be
// changing the file (an open-file read lock on SQLite's shared range, which
// stays apart from the engine's own process locks); unknown otherwise.
// `stamp`, when given, receives the file as it was while checked.
PageScan scan_pages(const std::string& native, std::string_view password, FileStamp* stamp) {
  if (password.empty()) return PageScan::unknown;
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PageScan::unknown;
  struct flock lk {};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = kSharedLockFirst;
  lk.l_len = kSharedLockSize;
  PageScan result = PageScan::unknown;
  struct stat st {};
  PageCheck check;
  // The keys are derived (slow on purpose) before the lock is taken: a
  // program that waits to write must never wait for that. Under the lock
  // only a salt that changed meanwhile is derived from again.
  const bool derived = check.derive(fd, password);
  if (derived && ::fcntl(fd, F_OFD_SETLK, &lk) == 0 && ::fstat(fd, &st) == 0 &&
      (check.same_salt(fd) || check.derive(fd, password))) {
    if (stamp) *stamp = stamp_of(st);
    const auto pages = static_cast<std::uint32_t>(st.st_size / kPageSize);
    result = st.st_size % kPageSize != 0 ? PageScan::damaged : PageScan::whole;
    for (std::uint32_t pgno = 1; pgno <= pages && result == PageScan::whole; ++pgno)
      if (pgno != kLockBytePage && !check.page_ok(fd, pgno)) result = PageScan::damaged;
  }
  ::close(fd);  // lets go of the open-file lock
  return result;
}

namespace {

// The pages of a table file read past the engine: checked and decrypted when
// the file is encrypted, as they are when it is not.
class PageSource {
 public:
  PageSource(const std::string& native, std::string_view password) : encrypted_(!password.empty()) {
    fd_ = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
    pages_ = static_cast<std::uint32_t>(std::min<off_t>(st.st_size / kPageSize, UINT32_MAX));
    ok_ = !encrypted_ || check_.derive(fd_, password);
  }
  ~PageSource() {
    if (fd_ >= 0) ::close(fd_);
  }
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;
  bool ok() const { return ok_; }
  std::uint32_t pages() const { return pages_; }
  std::size_t usable() const { return encrypted_ ? PageCheck::kUsable : kPageSize; }
  // The page's bytes (usable() of them), or nullptr when it is missing or
  // fails its check. Valid until the next call.
  const unsigned char* page(std::uint32_t pgno) {
    if (!ok_ || pgno == 0 || pgno > pages_ || pgno == kLockBytePage) return nullptr;
    if (encrypted_) return check_.page(fd_, pgno);
    raw_.resize(kPageSize);
    return read_at(fd_, raw_.data(), kPageSize, static_cast<off_t>(pgno - 1) * kPageSize) ? raw_.data()
                                                                                          : nullptr;
  }

 private:
  bool encrypted_;
  bool ok_ = false;
  int fd_ = -1;
  std::uint32_t pages_ = 0;
  PageCheck check_;
  std::vector<unsigned char> raw_;
};

std::uint32_t big_endian(const unsigned char* p, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Reads the engine's variable-length integer at `at`, moving past it; false
// when it runs past `end`.
bool varint(const unsigned char* p, std::size_t end, std::size_t& at, std::uint64_t& v) {
  v = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= end) return false;
    const unsigned char b = p[at++];
    if (i == 8) {
      v = v << 8 | b;
      return true;
    }
    v = v << 7 | (b & 0x7f);
    if (!(b & 0x80)) return true;
  }
  return true;
}

// The cells of a table's leaf page, as the engine lays them out.
struct LeafPage {
  std::vector<unsigned char> bytes;
  std::size_t header = 0;  // 100 on the first page, after the file's header
  std::size_t cells = 0;
  static constexpr unsigned char kTableLeaf = 0x0d;

  bool take(const unsigned char* page, std::size_t usable, std::uint32_t pgno) {
    header = pgno == 1 ? 100 : 0;
    if (page[header] != kTableLeaf) return false;
    cells = big_endian(page + header + 3, 2);
    if (header + 8 + 2 * cells > usable) return false;
    bytes.assign(page, page + usable);
    return true;
  }
  std::size_t cell_offset(std::size_t i) const { return big_endian(bytes.data() + header + 8 + 2 * i, 2); }
};

// The row id of a leaf cell; false when the cell cannot be read.
bool leaf_cell_id(const LeafPage& leaf, std::size_t i, std::int64_t& rowid) {
  std::size_t at = leaf.cell_offset(i);
  std::uint64_t size = 0, id = 0;
  if (at < leaf.header + 8 || !varint(leaf.bytes.data(), leaf.bytes.size(), at, size) ||
      !varint(leaf.bytes.data(), leaf.bytes.size(), at, id))
    return false;
  rowid = static_cast<std::int64_t>(id);
  return true;
}

// The row id of a leaf cell and its record, the overflow pages of a large one
// followed; false when the cell or one of its pages cannot be read.
bool leaf_cell(PageSource& pages, const LeafPage& leaf, std::size_t i, std::int64_t& rowid,
               std::string& record) {
  const std::size_t usable = leaf.bytes.size();
  std::size_t at = leaf.cell_offset(i);
  std::uint64_t size = 0, id = 0;
  if (at < leaf.header + 8 || !varint(leaf.bytes.data(), usable, at, size) ||
      !varint(leaf.bytes.data(), usable, at, id) || size > (std::uint64_t{1} << 31))
    return false;
  rowid = static_cast<std::int64_t>(id);
  // How much of a record stays in its cell, by the engine's rule.
  const std::size_t most_local = usable - 35, least_local = (usable - 12) * 32 / 255 - 23;
  std::size_t local = size;
  if (size > most_local) {
    local = least_local + (size - least_local) % (usable - 4);
    if (local > most_local) local = least_local;
  }
  if (at + local + (local < size ? 4 : 0) > usable) return false;
  record.assign(reinterpret_cast<const char*>(leaf.bytes.data() + at), local);
  if (local == size) return true;
  std::uint32_t next = big_endian(leaf.bytes.data() + at + local, 4);
  while (record.size() < size) {
    const unsigned char* page = pages.page(next);
    if (!page) return false;
    const std::size_t take = std::min<std::size_t>(size - record.size(), usable - 4);
    record.append(reinterpret_cast<const char*>(page + 4), take);
    next = big_endian(page, 4);
  }
  return true;
}

// Splits a record of the records table: the row id stands for pos (stored
// as NULL), then deleted, then up to `fields` values. False when the record
// is not shaped so (another table's, or damaged).
bool record_fields(const std::string& record, std::size_t fields, bool& deleted,
                   std::vector<std::string>* values) {
  const auto* p = reinterpret_cast<const unsigned char*>(record.data());
  std::size_t at = 0;
  std::uint64_t header_size = 0;
  if (!varint(p, record.size(), at, header_size) || header_size > record.size()) return false;
  std::vector<std::uint64_t> types;
  while (at < header_size) {
    std::uint64_t type = 0;
    if (!varint(p, header_size, at, type)) return false;
    types.push_back(type);
  }
  if (types.size() < 2 || types.size() > fields + 2 || types[0] != 0) return false;
  static constexpr std::size_t kIntBytes[] = {0, 1, 2, 3, 4, 6, 8};
  const std::uint64_t kind = types[1];
  if (!((kind >= 1 && kind <= 6) || kind == 8 || kind == 9)) return false;
  std::size_t body = header_size;
  std::int64_t mark = kind == 9 ? 1 : 0;
  if (kind <= 6) {
    const std::size_t n = kIntBytes[kind];
    if (body + n > record.size()) return false;
    for (std::size_t i = 0; i < n; ++i) mark = mark << 8 | p[body + i];
    body += n;
  }
  deleted = mark != 0;
  if (values) values->assign(fields, std::string());
  for (std::size_t c = 2; c < types.size(); ++c) {
    if (types[c] == 0) continue;  // NULL reads as empty
    if (types[c] < 12) return false;
    const std::uint64_t n = (types[c] - 12) / 2;
    if (n > record.size() - body) return false;
    if (values) (*values)[c - 2].assign(record, body, n);
    body += n;
  }
  return body == record.size();
}

// The file's free pages, as far as its list of them can be read: freed pages
// may still hold the leaves of records that have moved.
std::set<std::uint32_t> free_pages(PageSource& pages) {
  std::set<std::uint32_t> free;
  const unsigned char* first = pages.page(1);
  if (!first) return free;
  std::uint32_t trunk = big_endian(first + 32, 4);
  const std::uint32_t total = big_endian(first + 36, 4);
  const std::size_t per_trunk = pages.usable() / 4 - 2;
  while (trunk != 0 && free.size() < total && free.insert(trunk).second) {
    const unsigned char* page = pages.page(trunk);
    if (!page) break;
    const std::size_t leaves = std::min<std::size_t>(big_endian(page + 4, 4), per_trunk);
    for (std::size_t i = 0; i < leaves; ++i) free.insert(big_endian(page + 8 + 4 * i, 4));
    trunk = big_endian(page, 4);
  }
  return free;
}

}  // namespace

// Hands every record from position `from` on that an intact leaf page of the
// records table holds, whatever the pages above it hold: the leaves are found
// by reading every page, so damage to the tree costs only the records of
// damaged leaves and overflow pages. Records go in order, each once; the
// positions passed over are counted up to `highest` (-1: not known). When
// it is not known, the end is known all the same if the only damaged pages
// are the tops of the file's trees (`tops`), which hold no records when
// other leaves exist, and the file is as long as it says. False from `each`,
// or from `unread.go_on` (asked for each page read), ends the walk.
void walk_leaves(const std::string& native, std::string_view password, std::size_t fields, std::int64_t from,
                 std::int64_t highest, const std::set<std::uint32_t>& tops, const EachRecord& each,
                 RecordDb::Unread& unread) {
  if (highest < 0) unread.end_unknown = true;
  PageSource pages(native, password);
  const unsigned char* first_page = pages.page(1);
  bool only_tops_damaged = first_page && big_endian(first_page + 28, 4) == pages.pages();
  const auto go_on = [&] { return !unread.go_on || unread.go_on(); };
  struct Leaf {
    std::int64_t first, last;
    std::uint32_t pgno;
  };
  std::vector<Leaf> leaves;
  const std::set<std::uint32_t> free = pages.ok() ? free_pages(pages) : std::set<std::uint32_t>();
  LeafPage leaf;
  std::string record;
  std::vector<std::string> values;
  bool deleted = false;
  // The first page is the engine's list of tables, never one of the records'.
  for (std::uint32_t pgno = 2; pages.ok() && pgno <= pages.pages(); ++pgno) {
    if (!go_on()) return;
    if (free.count(pgno)) continue;
    const unsigned char* page = pages.page(pgno);
    if (!page && pgno != kLockBytePage && !tops.count(pgno)) only_tops_damaged = false;
    std::int64_t first = 0, last = 0, rowid = 0;
    if (!page || !leaf.take(page, pages.usable(), pgno) || leaf.cells == 0 || !leaf_cell_id(leaf, 0, first) ||
        !leaf_cell_id(leaf, leaf.cells - 1, last) || last < from)
      continue;
    // Another table's leaf holds records of another shape; one readable
    // record tells.
    bool ours = false;
    for (std::size_t i = 0; i < leaf.cells && !ours; ++i)
      ours = leaf_cell(pages, leaf, i, rowid, record) && record_fields(record, fields, deleted, nullptr);
    if (ours) leaves.push_back({first, last, pgno});
  }
  std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
    return std::tie(a.first, a.pgno) < std::tie(b.first, b.pgno);
  });
  if (highest < 0 && only_tops_damaged && !leaves.empty()) {
    highest = std::max_element(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
                return a.last < b.last;
              })->last;
    unread.end_unknown = false;
  }
  for (const Leaf& at : leaves) {
    if (at.last < from) continue;  // an older copy of records already handed
    if (!go_on()) return;
    const unsigned char* page = pages.page(at.pgno);
    if (!page || !leaf.take(page, pages.usable(), at.pgno)) continue;
    for (std::size_t i = 0; i < leaf.cells; ++i) {
      std::int64_t rowid = 0;
      if (!leaf_cell_id(leaf, i, rowid) || rowid < from) continue;
      // A record that cannot be read is counted with the positions passed over.
      if (!leaf_cell(pages, leaf, i, rowid, record) || !record_fields(record, fields, deleted, &values))
        continue;
      unread.count += rowid - from;
      from = rowid + 1;
      if (!each(rowid, deleted, values)) return;
    }
  }
  if (highest >= from) unread.count += highest - from + 1;
}

namespace {

// Files whose every page passed its check, as they were then: opened again
// unchanged, they are not checked again.
rt::Guarded<std::map<std::string, FileStamp>> g_whole_files;

}  // namespace

bool known_whole(const std::string& native, const FileStamp& stamp) {
  return g_whole_files.with([&](const auto& whole) {
    auto it = whole.find(native);
    return it != whole.end() && it->second == stamp;
  });
}

void remember_whole(const std::string& native, const FileStamp& stamp) {
  g_whole_files.with([&](auto& whole) {
    if (whole.size() >= 256) whole.clear();
    whole[native] = stamp;
  });
}

namespace {

// Files found damaged or unreadable when opened, so that the next open with
// the same password answers at once, until the file changes.
struct KnownBad {
  FileStamp stamp;
  std::string password;
  RecordDbStatus status;
};
Guarded<std::map<std::string, KnownBad>> g_bad_files;

}  // namespace

void remember_bad(const std::string& native, const FileStamp& stamp, std::string_view password,
                  RecordDbStatus status) {
  g_bad_files.with([&](auto& bad) { bad[native] = {stamp, std::string(password), status}; });
}

// ok when nothing is known against the file as it is now.
RecordDbStatus known_bad(const std::string& native, const FileStamp& stamp, std::string_view password) {
  return g_bad_files.with([&](auto& bad) {
    auto it = bad.find(native);
    if (it == bad.end()) return RecordDbStatus::ok;
    if (!(it->second.stamp == stamp)) {
      bad.erase(it);
      return RecordDbStatus::ok;
    }
    return it->second.password == password ? it->second.status : RecordDbStatus::ok;
  });
}

}  // namespace rt::recorddb_parts

namespace rt {

using recorddb_parts::kPageSize;
using recorddb_parts::read_at;

std::string recorddb_random_password() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  // 62 letters and digits; the slight bias of the modulo costs under 0.1 bit of 190.
  for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

bool recorddb_salt_lost(std::string_view path) {
  const int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char salt[16];
  struct stat st {};
  const bool lost = ::fstat(fd, &st) == 0 && st.st_size >= kPageSize && read_at(fd, salt, sizeof salt, 0) &&
                    std::all_of(std::begin(salt), std::end(salt), [](unsigned char b) { return b == 0; });
  ::close(fd);
  return lost;
}

}  // namespace rt
