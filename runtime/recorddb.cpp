#include "runtime/recorddb.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlcipher/sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "runtime/events.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/guarded.h"

// Layout of a table file: table "fields" (num, name, indexed) lists the field
// definitions; table "records" holds one row per record, "pos" being the
// record's 1-based position (always 1..n without gaps), "deleted" the mark,
// and columns f1..fN the field values as blobs, so bytes are never converted.
// The owner's counter is the database header's user version.

namespace rt {
namespace {

constexpr std::size_t kMaxCachedFiles = 32;
constexpr std::size_t kMaxCachedWrites = 32;  // multi-field UPDATE statements per file
constexpr int kPageSize = 4096;
// The records a walk outside a transaction reads before it lets go of the
// connection: few enough that a save or a pick queued behind it waits a
// moment, not for the whole file.
constexpr int kWalkBatch = 256;

std::string column(int field) {
  std::string name = std::to_string(field);
  name.insert(name.begin(), 'f');
  return name;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

bool file_id(const std::string& native, FileId& id) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// Where a call of the engine that may have waited for another program has
// returned: what the wait said (table_lock_wait_goes_on) is taken back.
struct TableWaitOver {
  TableWaitOver() = default;
  ~TableWaitOver() { table_lock_wait_over(); }
  TableWaitOver(const TableWaitOver&) = delete;
  TableWaitOver& operator=(const TableWaitOver&) = delete;
};

bool exec(sqlite3* db, const char* sql) {
  const TableWaitOver over;
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

RecordDbStatus classify(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return RecordDbStatus::ok;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return RecordDbStatus::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RecordDbStatus::busy;
    default:
      return RecordDbStatus::failed;
  }
}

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

// SQLite's lock bytes (the unix VFS's PENDING_BYTE and the shared range
// after it). A read lock there keeps any writer from changing the file.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedLockFirst = kPendingByte + 2;
constexpr off_t kSharedLockSize = 510;
// The page holding the lock bytes is never written: a file past 1 GiB has a
// hole there, which no check can pass.
constexpr std::uint32_t kLockBytePage = kPendingByte / kPageSize + 1;

// What a file looked like when it was found damaged: a good copy put back
// over it (the same inode, new bytes) is read again.
struct FileStamp {
  FileId id;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const struct stat& st) {
  return {{st.st_dev, st.st_ino}, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

FileStamp file_stamp(const std::string& native) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return {};
  return stamp_of(st);
}

enum class PageScan { whole, damaged, unknown };

// Checks every page of an encrypted file. The engine reports a page that
// fails its check as a plain error, like many others, so a failed read asks
// here whether the file is damaged. It looks only while no writer can be
// changing the file (an open-file read lock on SQLite's shared range, which
// stays apart from the engine's own process locks); unknown otherwise.
// `stamp`, when given, receives the file as it was while checked.
PageScan scan_pages(const std::string& native, std::string_view password, FileStamp* stamp = nullptr) {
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

using EachRecord = std::function<bool(std::int64_t, bool, std::vector<std::string>&)>;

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

// Files whose every page passed its check, as they were then: opened again
// unchanged, they are not checked again.
rt::Guarded<std::map<std::string, FileStamp>> g_whole_files;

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

// Files found damaged or unreadable when opened, so that the next open with
// the same password answers at once, until the file changes.
struct KnownBad {
  FileStamp stamp;
  std::string password;
  RecordDbStatus status;
};
std::mutex g_bad_mu;
std::map<std::string, KnownBad> g_bad_files;

void remember_bad(const std::string& native, const FileStamp& stamp, std::string_view password,
                  RecordDbStatus status) {
  std::lock_guard lock(g_bad_mu);
  g_bad_files[native] = {stamp, std::string(password), status};
}

// ok when nothing is known against the file as it is now.
RecordDbStatus known_bad(const std::string& native, const FileStamp& stamp, std::string_view password) {
  std::lock_guard lock(g_bad_mu);
  auto it = g_bad_files.find(native);
  if (it == g_bad_files.end()) return RecordDbStatus::ok;
  if (!(it->second.stamp == stamp)) {
    g_bad_files.erase(it);
    return RecordDbStatus::ok;
  }
  return it->second.password == password ? it->second.status : RecordDbStatus::ok;
}

// Another program holding the file is waited for by the rule of every lock
// other programs share (table_lock_wait_goes_on): as long as it works, up to
// twelve bounds, and one bound for a holder that does nothing. The wait runs
// under the connection's mutex, so it never pumps: a handler run in the pump
// could wait for that mutex.
int wait_for_other_program(void* db, int tries) {
  const char* file = sqlite3_db_filename(static_cast<sqlite3*>(db), "main");
  if (!file || !table_lock_wait_goes_on(file, tries)) return 0;
  NoPumpingScope no_pumping;
  wait_pumping(10000);
  return 1;
}

// Opens a connection and applies the key; nothing is read yet.
sqlite3* open_connection(const std::string& native, std::string_view password) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_handler(db, wait_for_other_program, db);
  if (!password.empty()) {
    if (sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK ||
        !exec(db, "PRAGMA cipher_page_size = 4096")) {
      sqlite3_close(db);
      return nullptr;
    }
  }
  return db;
}

// A cached statement in use; reset when done, so that no read stays open
// and keeps a write from committing.
class Stmt {
 public:
  explicit Stmt(sqlite3_stmt* st) : st_(st) {}
  ~Stmt() {
    if (st_) sqlite3_reset(st_);
    table_lock_wait_over();
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  operator sqlite3_stmt*() const { return st_; }

 private:
  sqlite3_stmt* st_;
};

// One open file, shared by every handle that opens it.
struct Conn {
  std::recursive_mutex mu;
  sqlite3* db = nullptr;
  std::string password;
  FileId id;
  std::vector<std::string> names;
  using Cache = std::map<std::string, sqlite3_stmt*, std::less<>>;
  Cache stmts;
  Cache writes;  // multi-field UPDATEs, bounded
  std::uint64_t last_used = 0;
  bool damaged = false;  // an operation met a damaged page
  bool pages_checked = false;
  FileStamp damaged_stamp;  // the file as it was when the damage was met
  std::string file;         // its native path
  std::string insert_sql;   // the whole-record INSERT, made once
  // The engine cannot read the file's first page, which holds where its
  // tables are: records are found only by reading every page.
  bool head_lost = false;

  ~Conn() { shut(); }
  void mark_damaged() {
    damaged = true;
    damaged_stamp = file_stamp(file);
  }
  // Damage in a page nobody reads yet would otherwise let new records in, so
  // every page is checked once the first time the file's state is asked for;
  // reads check the pages they touch themselves.
  void check_pages() {
    if (pages_checked) return;
    pages_checked = true;
    if (damaged || known_whole(file, file_stamp(file))) return;
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    FileStamp checked;
    const PageScan scan = scan_pages(file, password, &checked);
    if (scan == PageScan::damaged) mark_damaged();
    // File times advance in coarse steps: a file changed within the second
    // before its check could change again and keep its stamp, so only an
    // older one is remembered.
    const std::int64_t began_ns = began.tv_sec * 1000000000LL + began.tv_nsec;
    if (scan == PageScan::whole && began_ns - checked.mtime_ns > 1000000000LL) remember_whole(file, checked);
  }
  void shut() {
    finalize_all(stmts);
    finalize_all(writes);
    if (db) sqlite3_close(db);
    db = nullptr;
  }
  // A prepared statement, reset and ready for binding.
  Stmt stmt(const std::string& sql) { return Stmt(prepare(sql)); }
  sqlite3_stmt* prepare(const std::string& sql) { return prepare_in(stmts, sql, SIZE_MAX); }
  // As prepare, for statements whose text varies with the fields written;
  // only the latest few are kept. The one returned stays valid until the next call.
  sqlite3_stmt* prepare_write(const std::string& sql) { return prepare_in(writes, sql, kMaxCachedWrites); }

  static void finalize_all(Cache& cache) {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    cache.clear();
  }
  sqlite3_stmt* prepare_in(Cache& cache, const std::string& sql, std::size_t limit) {
    if (!db) return nullptr;
    auto it = cache.find(sql);
    if (it != cache.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    if (cache.size() >= limit) finalize_all(cache);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return nullptr;
    }
    cache.emplace(sql, st);
    return st;
  }
  // Reads the field list.
  RecordDbStatus load_schema(const std::string& native, std::string_view key) {
    const TableWaitOver over;
    int rc = sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db, "SELECT num, name FROM fields ORDER BY num", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      return diagnose(rc, native, key);
    }
    names.clear();
    bool ok = true;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (sqlite3_column_int(st, 0) != static_cast<int>(names.size()) + 1) ok = false;
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
      names.emplace_back(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return classify(rc);
    return ok && !names.empty() ? RecordDbStatus::ok : RecordDbStatus::damaged;
  }
  // Why the field list could not be read.
  RecordDbStatus diagnose(int rc, const std::string& native, std::string_view key) {
    if ((rc & 0xff) == SQLITE_NOTADB)
      return password_fits_later_page(native, key) ? RecordDbStatus::damaged : RecordDbStatus::unreadable;
    if ((rc & 0xff) != SQLITE_ERROR) return classify(rc);
    // The key fits (sqlite_master was read), but there is no field list.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('fields', 'records')", -1,
                           &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return RecordDbStatus::failed;
    }
    rc = sqlite3_step(st);
    const bool no_tables = rc == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return classify(rc);
    return no_tables ? RecordDbStatus::unfinished : RecordDbStatus::damaged;
  }
};

std::mutex g_cache_mu;
std::map<std::string, std::shared_ptr<Conn>, std::less<>> g_cache;
std::uint64_t g_use_counter = 0;

void evict_idle_locked() {
  while (g_cache.size() > kMaxCachedFiles) {
    auto victim = g_cache.end();
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
      if (it->second.use_count() == 1 &&
          (victim == g_cache.end() || it->second->last_used < victim->second->last_used))
        victim = it;
    if (victim == g_cache.end()) return;
    g_cache.erase(victim);
  }
}

void cache_insert_locked(const std::string& native, std::shared_ptr<Conn> conn) {
  conn->last_used = ++g_use_counter;
  g_cache[native] = std::move(conn);
  evict_idle_locked();
}

// The cached connection of a file, opening one when none fits.
std::shared_ptr<Conn> acquire(const std::string& native, std::string_view password, RecordDbStatus& status) {
  FileId id;
  status = RecordDbStatus::missing;
  if (!file_id(native, id)) return nullptr;
  const FileStamp stamp = file_stamp(native);
  status = known_bad(native, stamp, password);
  if (status != RecordDbStatus::ok) return nullptr;
  std::lock_guard lock(g_cache_mu);
  auto it = g_cache.find(native);
  if (it != g_cache.end()) {
    // A connection that met damage is kept only while the file is unchanged.
    const bool stale = it->second->damaged && !(it->second->damaged_stamp == stamp);
    if (it->second->id == id && it->second->password == password && !stale) {
      it->second->last_used = ++g_use_counter;
      return it->second;
    }
    if (!(it->second->id == id) || stale) g_cache.erase(it);  // another file, or new bytes
  }
  auto conn = std::make_shared<Conn>();
  conn->db = open_connection(native, password);
  status = RecordDbStatus::failed;
  if (!conn->db) return nullptr;
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0 && st.st_size == 0) {
    status = RecordDbStatus::unfinished;
    return nullptr;
  }
  status = conn->load_schema(native, password);
  if (status == RecordDbStatus::damaged || status == RecordDbStatus::unreadable)
    remember_bad(native, stamp, password, status);
  if (status != RecordDbStatus::ok) return nullptr;
  conn->file = native;
  conn->password = std::string(password);
  conn->id = id;
  cache_insert_locked(native, conn);
  return conn;
}

// `lasting`: the bytes outlive the statement's step, so SQLite need not copy them.
void bind_text(sqlite3_stmt* st, int i, std::string_view v, bool lasting = false) {
  // A blob, never NULL: an empty value must compare equal to an empty value.
  sqlite3_bind_blob(st, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                    lasting ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* st, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

// Takes the connection's lock. Another handle may keep it for a while (a
// transaction of many writes): the window thread waits for it pumping.
void take_turn(std::unique_lock<std::recursive_mutex>& lock) {
  if (pumps_here()) {
    while (!lock.try_lock()) wait_pumping(1000);
  } else {
    lock.lock();
  }
}

// The file's cached connection, locked into `lock`; null (`status` says why)
// when the file does not open. A release between taking the connection and
// locking it closes it: it is taken again then.
std::shared_ptr<Conn> acquire_locked(const std::string& native, std::string_view password,
                                     RecordDbStatus& status, std::unique_lock<std::recursive_mutex>& lock) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto conn = acquire(native, password, status);
    if (!conn) return nullptr;
    std::unique_lock taken(conn->mu, std::defer_lock);
    take_turn(taken);
    if (!conn->db) continue;
    lock = std::move(taken);
    return conn;
  }
  status = RecordDbStatus::failed;
  return nullptr;
}

// A record read by a walk, held until the walk hands it on.
struct WalkedRecord {
  std::int64_t position = 0;
  bool deleted = false;
  std::vector<std::string> fields;
};

}  // namespace

struct RecordDb::Impl {
  std::shared_ptr<Conn> c;
  std::unique_lock<std::recursive_mutex> lock;
  std::int64_t pos = 0;
  bool in_txn = false;
  bool in_txn_for_writing = false;
  RecordDbStatus status = RecordDbStatus::missing;

  bool ok() const { return c && c->db; }
  // Takes an open connection, locked for this handle.
  void hold(std::shared_ptr<Conn> conn, std::unique_lock<std::recursive_mutex> conn_lock) {
    c = std::move(conn);
    lock = std::move(conn_lock);
    pos = 0;
    in_txn = false;
    status = RecordDbStatus::ok;
  }
  // Starts an operation on the open file: false, status untouched, when none is open.
  bool start() {
    if (!ok()) return false;
    status = RecordDbStatus::ok;
    return true;
  }
  // Notes what the engine answered; true when it succeeded.
  bool note(int rc) {
    table_lock_wait_over();
    RecordDbStatus s = classify(rc);
    if (s == RecordDbStatus::ok) return true;
    // A page failing its check reads as a plain error.
    if ((rc & 0xff) == SQLITE_ERROR && c && scan_pages(c->file, c->password) == PageScan::damaged)
      s = RecordDbStatus::damaged;
    status = s;
    if (s == RecordDbStatus::damaged && c) c->mark_damaged();
    return false;
  }
  int step(sqlite3_stmt* st) {
    if (!st) {
      note(c && c->db ? sqlite3_errcode(c->db) : SQLITE_ERROR);
      return SQLITE_ERROR;
    }
    const int rc = sqlite3_step(st);
    note(rc);
    return rc;
  }
  bool exec(const char* sql) { return note(sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr)); }
  // Runs a write statement; outside begin/commit SQLite makes it its own transaction.
  bool run(sqlite3_stmt* st) { return step(st) == SQLITE_DONE; }
  // After a failed read inside a transaction the engine answers every read
  // of it with that failure: a read transaction is begun again.
  bool restart_read() {
    if (!in_txn) return true;
    for (auto& [sql, st] : c->stmts) sqlite3_reset(st);
    in_txn = sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(c->db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    return in_txn;
  }
  // Inside a transaction: keeps writers out of the file until it ends, so
  // that pages read past the engine stay as they are (a read of the header
  // takes the engine's shared lock).
  void hold_readers_only() {
    Stmt st = c->stmt("PRAGMA user_version");
    if (st) sqlite3_step(st);
  }
  // The first page of each of the file's tables and indexes.
  std::set<std::uint32_t> tree_tops() {
    std::set<std::uint32_t> tops;
    Stmt st = c->stmt("SELECT rootpage FROM sqlite_master");
    while (st && sqlite3_step(st) == SQLITE_ROW)
      tops.insert(static_cast<std::uint32_t>(sqlite3_column_int64(st, 0)));
    return tops;
  }
  // -1 when the last page cannot be read.
  std::int64_t highest_position() {
    Stmt st = c->stmt("SELECT COALESCE(MAX(pos), 0) FROM records");
    const bool read = st && sqlite3_step(st) == SQLITE_ROW;
    const std::int64_t highest = read ? sqlite3_column_int64(st, 0) : -1;
    if (!read) restart_read();
    return highest;
  }
  std::int64_t count() {
    if (!ok()) return 0;
    Stmt st = c->stmt("SELECT COALESCE(MAX(pos), 0) FROM records");
    if (step(st) != SQLITE_ROW) return 0;
    return sqlite3_column_int64(st, 0);
  }
  bool valid_field(int field) const {
    return ok() && field >= 1 && field <= static_cast<int>(c->names.size());
  }

  // The record the statement stands on: its position, its mark and `n` fields.
  static void take_row(sqlite3_stmt* st, std::size_t n, WalkedRecord& record) {
    record.position = sqlite3_column_int64(st, 0);
    record.deleted = sqlite3_column_int(st, 1) != 0;
    record.fields.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int column = static_cast<int>(i) + 2;  // after pos and deleted
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
      record.fields[i].assign(p ? p : "", p ? static_cast<std::size_t>(sqlite3_column_bytes(st, column)) : 0);
    }
  }

  // The walks below hand records from position `from` on and move it past
  // each one handed; `ended` tells that `each` ended the walk. They answer
  // what the engine's last read answered (SQLITE_DONE: every record handed),
  // or kNoStatement when the read could not be made.
  static constexpr int kNoStatement = -1;

  // Inside a transaction: one read of the whole table, under the lock.
  int walk_in_one_pass(std::size_t n, std::int64_t& from, const EachRecord& each, bool& ended) {
    Stmt st = c->stmt("SELECT * FROM records ORDER BY pos");
    if (!st) return kNoStatement;
    WalkedRecord record;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      table_lock_wait_over();
      take_row(st, n, record);
      from = record.position + 1;
      if (!each(record.position, record.deleted, record.fields)) {
        ended = true;
        break;
      }
    }
    return rc;
  }

  // The file of the closed connection opened again and locked; false when
  // the path names another file now, or none.
  bool take_again() {
    const std::string file = c->file, password = c->password;
    const auto id = c->id;
    RecordDbStatus why;
    std::unique_lock<std::recursive_mutex> taken;
    auto conn = acquire_locked(file, password, why, taken);
    if (!conn || !(conn->id == id)) return false;
    lock = std::move(taken);  // lets go of the closed connection's lock
    c = std::move(conn);
    return true;
  }

  // Outside one: a batch at a time, each read by itself, and the lock let go
  // while `each` takes the batch, so that a save or a pick of the same file
  // made meanwhile goes through between two batches instead of waiting for
  // the whole walk. Positions run 1..n without gaps and keep their records
  // (only a purge moves them), so the next batch goes on after the last
  // position handed; records appended meanwhile are past the walk's end, the
  // last position there when it began. Records not handed yet are read as
  // they are by then.
  int walk_in_batches(std::size_t n, std::int64_t& from, const EachRecord& each, bool& ended) {
    const std::int64_t highest = highest_position();
    // An end that cannot be read: the batches read on until they fail.
    const std::int64_t end = highest < 0 ? INT64_MAX : highest;
    std::vector<WalkedRecord> batch(kWalkBatch);
    const auto hand = [&](std::size_t count) {
      for (std::size_t i = 0; i < count && !ended; ++i) {
        from = batch[i].position + 1;
        ended = !each(batch[i].position, batch[i].deleted, batch[i].fields);
      }
    };
    for (;;) {
      std::size_t count = 0;
      int rc;
      {
        Stmt st = c->stmt("SELECT * FROM records WHERE pos >= ? AND pos <= ? ORDER BY pos LIMIT " +
                          std::to_string(kWalkBatch));
        if (!st) return kNoStatement;
        sqlite3_bind_int64(st, 1, from);
        sqlite3_bind_int64(st, 2, end);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) take_row(st, n, batch[count++]);
      }
      if (rc != SQLITE_DONE) {
        hand(count);  // under the lock: what follows passes over damage, if asked to
        return rc;
      }
      {
        lock.unlock();
        hand(count);
        take_turn(lock);
      }
      // Released meanwhile (a backup copying the file, the end of another
      // import of it): the same file opened again goes on where the walk
      // stood; another file moved to its path, or none, ends the walk.
      if (!c->db && !take_again()) return SQLITE_MISUSE;
      if (ended || count < static_cast<std::size_t>(kWalkBatch)) return SQLITE_DONE;
    }
  }
};

namespace {

std::mutex g_write_fault_mu;
std::function<bool(std::string_view)> g_write_fault;

bool write_fault_hits(sqlite3* db) {
  std::function<bool(std::string_view)> fail;
  {
    std::lock_guard lock(g_write_fault_mu);
    fail = g_write_fault;
  }
  if (!fail) return false;
  const char* name = sqlite3_db_filename(db, "main");
  return fail(name ? std::string_view(name) : std::string_view());
}

}  // namespace

void testing::set_record_write_fault(std::function<bool(std::string_view native_path)> fail) {
  std::lock_guard lock(g_write_fault_mu);
  g_write_fault = std::move(fail);
}

RecordDb::RecordDb() : d_(std::make_unique<Impl>()) {}
RecordDb::~RecordDb() {
  if (d_) close();
}
RecordDb::RecordDb(RecordDb&&) noexcept = default;
RecordDb& RecordDb::operator=(RecordDb&& other) noexcept {
  if (this != &other) {
    if (d_) close();
    d_ = std::move(other.d_);
  }
  return *this;
}

namespace {

// Creators of one folder take turns through a lock on the folder itself, so
// no file is added beside the tables. A creator that stopped while holding it
// (Ctrl-Z) makes the others give up after the bound instead of waiting for ever.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held_ = lock_exclusive_bounded(fd_, "文件夹：" + from_native_path(folder));
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

std::string folder_of(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

std::string name_of(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

// Temporary copies being created are hidden names beside the target:
// ".<name>.new<pid>" (and SQLite's "-journal" of it). Under the folder lock
// none of them belongs to a live creator.
std::string temp_prefix(const std::string& native) { return "." + name_of(native) + ".new"; }

void remove_stale_temporaries(const std::string& native) {
  const std::string folder = folder_of(native), prefix = temp_prefix(native);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());
    if (rest.size() > 8 && rest.substr(rest.size() - 8) == "-journal") rest.remove_suffix(8);
    if (!rest.empty() &&
        std::all_of(rest.begin(), rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      stale.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlink((folder + "/" + name).c_str());
}

enum class Target { missing, unfinished, finished };

// What is at the target path; an unreadable file counts as finished, so it is kept.
Target inspect_target(const std::string& native, std::string_view password) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT ? Target::missing : Target::finished;
  if (!S_ISREG(st.st_mode)) return Target::finished;
  if (st.st_size == 0) return Target::unfinished;
  Conn probe;
  probe.db = open_connection(native, password);
  if (!probe.db) return Target::finished;
  return probe.load_schema(native, password) == RecordDbStatus::unfinished ? Target::unfinished
                                                                           : Target::finished;
}

bool write_schema(const std::string& native, const std::vector<RecordField>& fields,
                  std::string_view password) {
  // Created here first so that the file (and SQLite's journal, which copies
  // its mode) is owner-only from the start.
  const int fd = ::open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  Conn conn;
  conn.db = open_connection(native, password);
  bool ok =
      conn.db && exec(conn.db, "BEGIN") &&
      exec(conn.db, "CREATE TABLE fields(num INTEGER PRIMARY KEY, name BLOB NOT NULL, indexed INTEGER)");
  std::string records = "CREATE TABLE records(pos INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0";
  for (std::size_t i = 1; i <= fields.size(); ++i) records += ", " + column(static_cast<int>(i)) + " BLOB";
  records += ")";
  ok = ok && exec(conn.db, records.c_str());
  for (std::size_t i = 0; ok && i < fields.size(); ++i) {
    const int num = static_cast<int>(i) + 1;
    Stmt st = conn.stmt("INSERT INTO fields(num, name, indexed) VALUES(?, ?, ?)");
    sqlite3_bind_int(st, 1, num);
    bind_text(st, 2, fields[i].name);
    sqlite3_bind_int(st, 3, fields[i].indexed ? 1 : 0);
    ok = st && sqlite3_step(st) == SQLITE_DONE;
    if (ok && fields[i].indexed) {
      const std::string idx = "CREATE INDEX idx_" + column(num) + " ON records(" + column(num) + ", pos)";
      ok = exec(conn.db, idx.c_str());
    }
  }
  // The commit syncs the file (the default synchronous mode).
  ok = ok && exec(conn.db, "COMMIT") && conn.load_schema(native, password) == RecordDbStatus::ok;
  conn.shut();
  return ok;
}

// Moves the made file into place: over an unfinished one, or only where
// nothing is, so that a file another program placed meanwhile is kept.
bool place(const std::string& temp, const std::string& native, bool replace) {
  if (replace) return ::rename(temp.c_str(), native.c_str()) == 0;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace move: a hard link never replaces either.
  if (::link(temp.c_str(), native.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
}

}  // namespace

bool RecordDb::create(std::string_view path, const std::vector<RecordField>& fields,
                      std::string_view password, const std::function<std::string()>& new_password) {
  if (fields.empty()) return false;
  const std::string native = native_path(path);
  struct stat before {};
  const bool missing_before = ::lstat(native.c_str(), &before) != 0 && errno == ENOENT;
  FolderLock lock(folder_of(native));
  if (!lock.held()) return false;
  // Another creator placed the file while this one waited: creators place
  // only finished files, and reading it to be sure (deriving its key) would
  // keep every creator queued behind this one waiting for that.
  struct stat now {};
  if (missing_before && ::lstat(native.c_str(), &now) == 0) return false;
  remove_stale_temporaries(native);
  const Target target = inspect_target(native, password);
  if (target == Target::finished) return false;
  const std::string key = new_password ? new_password() : std::string(password);
  if (new_password && key.empty()) return false;

  const std::string temp = folder_of(native) + "/" + temp_prefix(native) + std::to_string(::getpid());
  bool ok = write_schema(temp, fields, key);
  // A journal left beside the target would be taken for the new file's and rolled into it.
  if (ok) ::unlink((native + "-journal").c_str());
  ok = ok && place(temp, native, target == Target::unfinished);
  if (!ok) {
    ::unlink(temp.c_str());
    ::unlink((temp + "-journal").c_str());
    return false;
  }
  ::fsync(lock.fd());  // the new name survives a power cut
  return true;
}

bool RecordDb::open(std::string_view path, std::string_view password) {
  close();
  const std::string native = native_path(path);
  std::unique_lock<std::recursive_mutex> lock;
  auto conn = acquire_locked(native, password, d_->status, lock);
  if (!conn) return false;
  d_->hold(std::move(conn), std::move(lock));
  return true;
}

bool RecordDb::open_damaged_for_reading(std::string_view path, std::string_view password,
                                        const std::vector<std::string>& names_if_lost) {
  close();
  const std::string native = native_path(path);
  auto conn = std::make_shared<Conn>();
  d_->status = RecordDbStatus::missing;
  if (!file_id(native, conn->id)) return false;
  d_->status = RecordDbStatus::failed;
  conn->db = open_connection(native, password);
  // A file cut short says in its first page that it has more pages than it
  // holds, and the engine refuses to read any of it. Told to take the file as
  // it is, it reads what is there and fails only where pages are gone. The
  // connection is this handle's own, and no write may go through it.
  if (!conn->db || !exec(conn->db, "PRAGMA writable_schema = ON")) return false;
  d_->status = conn->load_schema(native, password);
  // A field list that is lost is known to the caller, as long as the records
  // have as many fields.
  if (d_->status == RecordDbStatus::damaged && !names_if_lost.empty()) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(conn->db, "SELECT * FROM records", -1, &st, nullptr);
    if (rc == SQLITE_OK && static_cast<std::size_t>(sqlite3_column_count(st)) == names_if_lost.size() + 2) {
      conn->names = names_if_lost;
      d_->status = RecordDbStatus::ok;
    }
    sqlite3_finalize(st);
    // A first page that fails its check while later ones pass (the salt in
    // front of it survived) hides the table's shape: a leaf holding records
    // of that many fields tells.
    if ((rc & 0xff) == SQLITE_NOTADB) {
      bool found = false;
      Unread probe;
      const auto first_found = [&found](std::int64_t, bool, std::vector<std::string>&) {
        found = true;
        return false;
      };
      walk_leaves(native, password, names_if_lost.size(), 1, -1, {}, first_found, probe);
      if (found) {
        conn->names = names_if_lost;
        conn->head_lost = true;
        d_->status = RecordDbStatus::ok;
      }
    }
  }
  if (d_->status != RecordDbStatus::ok) return false;
  if (!exec(conn->db, "PRAGMA query_only = ON")) {
    d_->status = RecordDbStatus::failed;
    return false;
  }
  conn->file = native;
  conn->password = std::string(password);
  std::unique_lock lock(conn->mu);
  d_->hold(std::move(conn), std::move(lock));
  return true;
}

bool RecordDb::is_open() const { return d_->ok(); }

void RecordDb::close() {
  if (!d_->c) return;
  if (d_->in_txn) rollback();
  d_->pos = 0;
  if (d_->lock.owns_lock()) d_->lock.unlock();
  d_->lock = {};
  d_->c.reset();
}

RecordDbStatus RecordDb::status() const { return d_->status; }

bool RecordDb::writable() const { return d_->ok() && sqlite3_db_readonly(d_->c->db, "main") == 0; }

bool RecordDb::damaged() const {
  if (!d_->ok()) return d_->status == RecordDbStatus::damaged;
  d_->c->check_pages();
  return d_->c->damaged;
}

bool RecordDb::set_password(std::string_view password) {
  if (!d_->start() || d_->in_txn || password.empty()) return false;
  if (!d_->note(sqlite3_rekey(d_->c->db, password.data(), static_cast<int>(password.size())))) return false;
  d_->c->password = std::string(password);
  return true;
}

int RecordDb::field_count() const { return d_->ok() ? static_cast<int>(d_->c->names.size()) : 0; }

std::vector<std::string> RecordDb::field_names() const {
  return d_->ok() ? d_->c->names : std::vector<std::string>{};
}

int RecordDb::field_number(std::string_view name) const {
  if (!d_->ok()) return 0;
  const auto& names = d_->c->names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (ascii_iequal(names[i], name)) return static_cast<int>(i) + 1;
  return 0;
}

std::int64_t RecordDb::record_count() const {
  if (!d_->start()) return 0;
  return d_->count();
}

std::int64_t RecordDb::position() const { return d_->ok() ? d_->pos : 0; }

bool RecordDb::first() { return go_to(1); }

bool RecordDb::go_to(std::int64_t position) {
  if (!d_->start() || position < 1 || position > d_->count()) {
    d_->pos = 0;
    return false;
  }
  d_->pos = position;
  return true;
}

bool RecordDb::skip(std::int64_t count) {
  if (!d_->ok() || d_->pos == 0) return false;
  return go_to(d_->pos + count);
}

bool RecordDb::find(int field, std::string_view value) {
  if (!d_->start() || !d_->valid_field(field)) return false;
  Stmt st = d_->c->stmt("SELECT pos FROM records WHERE " + column(field) +
                        " = ? AND pos >= ? ORDER BY pos LIMIT 1");
  if (st) {
    bind_text(st, 1, value);
    sqlite3_bind_int64(st, 2, std::max<std::int64_t>(d_->pos, 1));
  }
  if (d_->step(st) == SQLITE_ROW) {
    d_->pos = sqlite3_column_int64(st, 0);
    return true;
  }
  d_->pos = 0;
  return false;
}

bool RecordDb::find(std::string_view field_name, std::string_view value) {
  return find(field_number(field_name), value);
}

std::string RecordDb::read(int field) const {
  if (!d_->start() || !d_->valid_field(field) || d_->pos == 0) return {};
  Stmt st = d_->c->stmt("SELECT " + column(field) + " FROM records WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  return d_->step(st) == SQLITE_ROW ? column_text(st, 0) : std::string();
}

std::string RecordDb::read(std::string_view field_name) const { return read(field_number(field_name)); }

std::vector<std::string> RecordDb::read_all() const {
  std::vector<std::string> out;
  if (!d_->start() || d_->pos == 0) return out;
  Stmt st = d_->c->stmt("SELECT * FROM records WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  if (d_->step(st) != SQLITE_ROW) return out;
  const int n = field_count();
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(column_text(st, i + 2));  // after pos and deleted
  return out;
}

bool RecordDb::each_record(const std::function<bool(std::int64_t, bool, std::vector<std::string>&)>& each,
                           Unread* unread) {
  if (!d_->start()) return false;
  d_->pos = 0;
  const auto n = static_cast<std::size_t>(field_count());
  std::int64_t from = 1;  // positions run 1..n without gaps: the first not handed yet
  bool ended = false;
  int rc =
      d_->in_txn ? d_->walk_in_one_pass(n, from, each, ended) : d_->walk_in_batches(n, from, each, ended);
  if (rc == Impl::kNoStatement) {
    // A first page that fails its check hides the table from the engine:
    // only the leaves tell its records.
    if (!(unread && d_->c->head_lost)) return d_->step(nullptr) == SQLITE_DONE;  // notes why
    rc = SQLITE_NOTADB;
  }
  if (!d_->ok()) {
    d_->status = RecordDbStatus::failed;
    return false;
  }
  if (ended) return true;
  d_->note(rc);
  if (rc == SQLITE_DONE) return true;
  if (!unread || d_->status != RecordDbStatus::damaged || (d_->in_txn && d_->in_txn_for_writing))
    return false;
  // The engine reaches records only down the table's tree, and a damaged
  // page of it hides every record below: the rest is read from the leaves.
  if (!d_->restart_read()) return false;
  const std::int64_t highest = d_->highest_position();
  const bool own_txn = !d_->in_txn && d_->exec("BEGIN");
  d_->hold_readers_only();
  walk_leaves(d_->c->file, d_->c->password, n, from, highest, d_->tree_tops(), each, *unread);
  if (own_txn) exec(d_->c->db, "ROLLBACK");
  d_->status = RecordDbStatus::damaged;
  return true;
}

bool RecordDb::write(int field, std::string_view value) {
  if (!d_->start() || !d_->valid_field(field) || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("UPDATE records SET " + column(field) + " = ? WHERE pos = ?");
  if (st) {
    bind_text(st, 1, value);
    sqlite3_bind_int64(st, 2, d_->pos);
  }
  return d_->run(st);
}

bool RecordDb::write(std::string_view field_name, std::string_view value) {
  return write(field_number(field_name), value);
}

bool RecordDb::write(const std::vector<std::pair<int, std::string>>& values) {
  if (!d_->start() || d_->pos == 0) return false;
  if (values.empty()) return true;
  if (write_fault_hits(d_->c->db)) {
    write(values.front().first, values.front().second);
    d_->status = RecordDbStatus::failed;
    return false;
  }
  std::string sql = "UPDATE records SET ";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!d_->valid_field(values[i].first)) return false;
    if (i) sql += ", ";
    sql += column(values[i].first) + " = ?";
  }
  sql += " WHERE pos = ?";
  sqlite3_stmt* st = d_->c->prepare_write(sql);
  if (st) {
    int i = 1;
    for (const auto& [field, value] : values) bind_text(st, i++, value, true);
    sqlite3_bind_int64(st, i, d_->pos);
  }
  const bool ok = d_->run(st);
  if (st) sqlite3_reset(st);
  return ok;
}

// The next position is taken inside the INSERT itself, so that two programs
// appending at once never reach for the same one.
bool RecordDb::append_blank() { return append({}); }

bool RecordDb::append(const std::vector<std::string>& values) {
  if (!d_->start()) return false;
  const int n = field_count();
  std::string& sql = d_->c->insert_sql;
  if (sql.empty()) {
    sql = "INSERT INTO records(pos, deleted";
    for (int i = 1; i <= n; ++i) sql += ", " + column(i);
    sql += ") VALUES((SELECT COALESCE(MAX(pos), 0) + 1 FROM records), 0";
    for (int i = 1; i <= n; ++i) sql += ", ?";
    sql += ")";
  }
  Stmt st = d_->c->stmt(sql);
  if (st)
    for (int i = 1; i <= n; ++i) {
      const auto at = static_cast<std::size_t>(i - 1);
      bind_text(st, i, at < values.size() ? std::string_view(values[at]) : std::string_view(), true);
    }
  if (!d_->run(st)) return false;
  d_->pos = sqlite3_last_insert_rowid(d_->c->db);
  return true;
}

std::int64_t RecordDb::highest_number(int field) const {
  if (!d_->start() || !d_->valid_field(field)) return 0;
  Stmt st = d_->c->stmt("SELECT COALESCE(MAX(CAST(" + column(field) + " AS INTEGER)), 0) FROM records");
  return d_->step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
}

std::int64_t RecordDb::counter() const {
  if (!d_->start()) return 0;
  Stmt st = d_->c->stmt("PRAGMA user_version");
  return d_->step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
}

bool RecordDb::set_counter(std::int64_t value) {
  if (!d_->start() || value < 0 || value > 0x7fffffff) return false;
  return d_->exec(("PRAGMA user_version = " + std::to_string(value)).c_str());
}

bool RecordDb::mark_deleted() {
  if (!d_->start() || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("UPDATE records SET deleted = 1 WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  return d_->run(st);
}

bool RecordDb::is_deleted() const {
  if (!d_->start() || d_->pos == 0) return false;
  Stmt st = d_->c->stmt("SELECT deleted FROM records WHERE pos = ?");
  if (st) sqlite3_bind_int64(st, 1, d_->pos);
  return d_->step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
}

bool RecordDb::purge() {
  if (!d_->start()) return false;
  const bool own_txn = !d_->in_txn;
  if (own_txn && !begin()) return false;
  bool ok = d_->run(d_->c->stmt("DELETE FROM records WHERE deleted <> 0"));
  std::vector<std::int64_t> positions;
  if (ok) {
    Stmt st = d_->c->stmt("SELECT pos FROM records ORDER BY pos");
    int rc;
    while ((rc = d_->step(st)) == SQLITE_ROW) positions.push_back(sqlite3_column_int64(st, 0));
    ok = rc == SQLITE_DONE;
  }
  // Ascending order: each record moves into a slot that is already free.
  for (std::size_t i = 0; ok && i < positions.size(); ++i) {
    const auto want = static_cast<std::int64_t>(i) + 1;
    if (positions[i] == want) continue;
    Stmt st = d_->c->stmt("UPDATE records SET pos = ? WHERE pos = ?");
    if (st) {
      sqlite3_bind_int64(st, 1, want);
      sqlite3_bind_int64(st, 2, positions[i]);
    }
    ok = d_->run(st);
  }
  d_->pos = 0;
  if (!own_txn) return ok;
  if (!ok) {
    const RecordDbStatus why = d_->status;
    rollback();
    d_->status = why;
    return false;
  }
  return commit();
}

bool RecordDb::begin(bool for_writing) {
  if (!d_->start() || d_->in_txn) return false;
  d_->in_txn = d_->exec(for_writing ? "BEGIN IMMEDIATE" : "BEGIN");
  d_->in_txn_for_writing = d_->in_txn && for_writing;
  return d_->in_txn;
}

bool RecordDb::commit() {
  if (!d_->start() || !d_->in_txn) return false;
  if (!d_->exec("COMMIT")) {
    const RecordDbStatus why = d_->status;
    rollback();
    d_->status = why;
    return false;
  }
  d_->in_txn = false;
  return true;
}

void RecordDb::rollback() {
  if (!d_->ok() || !d_->in_txn) return;
  // Statements left mid-step would keep the transaction from ending.
  for (auto& [sql, st] : d_->c->stmts) sqlite3_reset(st);
  for (auto& [sql, st] : d_->c->writes) sqlite3_reset(st);
  exec(d_->c->db, "ROLLBACK");
  d_->in_txn = false;
}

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

void recorddb_release(std::string_view path) {
  std::shared_ptr<Conn> conn;
  {
    std::lock_guard lock(g_cache_mu);
    auto it = g_cache.find(native_path(path));
    if (it == g_cache.end()) return;
    conn = std::move(it->second);
    g_cache.erase(it);
  }
  std::lock_guard lock(conn->mu);
  conn->shut();
}

void recorddb_release_all() {
  std::map<std::string, std::shared_ptr<Conn>, std::less<>> all;
  {
    std::lock_guard lock(g_cache_mu);
    all.swap(g_cache);
  }
  for (auto& [path, conn] : all) {
    std::lock_guard lock(conn->mu);
    conn->shut();
  }
}

}  // namespace rt
