/*
 * Makes and reads the owner marks of goods requests, "<host>/<pid>/<start ticks>/<serial>".
 * new_goods_request_owner adds a serial to this process's identity and keeps the owner in a
 * guarded set until goods_request_settled removes it. goods_request_sender splits a mark back into
 * its parts. For this program's own marks, membership in that set decides. For marks of another
 * host, nothing is looked at. For marks of another process on this host, that process's identity
 * is rebuilt and compared.
 */
#include "publish/goods_request_owner.h"

#include <unistd.h>

#include <atomic>
#include <set>

#include "foundation/time_and_files.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/process.h"

namespace lark {
namespace {

// Owners of this program's requests not yet settled.
rt::Guarded<std::set<std::string, std::less<>>> g_waited_on;
std::atomic<long long> g_serial{0};

std::string host_name() {
  char name[256] = {};
  // The zeroed buffer and the size one short of it keep a terminating NUL even when a long host
  // name is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string host(name);
  // "/" separates the parts of an owner and "）" ends the mark.
  for (char& c : host)
    if (c == '/' || static_cast<unsigned char>(c) >= 0x80) c = '_';
  return host;
}

// The start of a process in clock ticks since boot, "" when it is gone (one
// that has ended holds nothing and waits for nothing).
std::string start_ticks(int pid) {
  const std::optional<rt::ProcessStat> stat = rt::process_stat(pid);
  return stat && !stat->ended ? std::to_string(stat->start_ticks) : std::string();
}

const std::string& own_identity() {
  // Computed once, on the first call. If this process's start cannot be read, the identity is ""
  // and own_goods_request is false for every owner.
  static const std::string identity = program_identity(rt::current_process_id());
  return identity;
}

// The identity part of an owner: all before its last "/".
std::string_view identity_of(std::string_view owner) {
  // An owner with no "/" has an empty identity, which matches no program.
  const std::size_t slash = owner.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : owner.substr(0, slash);
}

}  // namespace

std::string program_identity(int pid) {
  const std::string start = start_ticks(pid);
  if (start.empty()) return {};
  return host_name() + "/" + std::to_string(pid) + "/" + start;
}

std::string new_goods_request_owner() {
  // The atomic pre-increment gives concurrent callers distinct serials, starting at 1, e.g.
  // "host/1234/5678/1".
  std::string owner = own_identity() + "/" + std::to_string(++g_serial);
  g_waited_on.with([&](auto& owners) { owners.insert(owner); });
  return owner;
}

void goods_request_settled(const std::string& owner) {
  g_waited_on.with([&](auto& owners) { owners.erase(owner); });
}

bool own_goods_request(std::string_view owner) {
  return !own_identity().empty() && identity_of(owner) == own_identity();
}

GoodsRequestSender goods_request_sender(std::string_view owner) {
  if (own_goods_request(owner)) {
    const bool waited_on = g_waited_on.with([&](const auto& owners) { return owners.contains(owner); });
    return waited_on ? GoodsRequestSender::ThisProgram : GoodsRequestSender::Gone;
  }
  const std::string_view identity = identity_of(owner);
  const std::size_t host_end = identity.find('/');
  if (host_end == std::string_view::npos) return GoodsRequestSender::Gone;  // names no program
  if (identity.substr(0, host_end) != host_name()) return GoodsRequestSender::OtherComputer;
  const std::string_view rest = identity.substr(host_end + 1);
  const std::size_t pid_end = rest.find('/');
  if (pid_end == std::string_view::npos) return GoodsRequestSender::Gone;
  const std::string pid(rest.substr(0, pid_end));
  // At most 9 digits keeps std::stoi within int range: 999999999 is below 2147483647.
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
    return GoodsRequestSender::Gone;
  // The start ticks are part of the comparison, so a later process that reuses the same pid does
  // not match and the owner counts as Gone.
  return program_identity(std::stoi(pid)) == identity ? GoodsRequestSender::Running
                                                      : GoodsRequestSender::Gone;
}

bool goods_request_waited_on(std::string_view owner) {
  return goods_request_sender(owner) != GoodsRequestSender::Gone;
}

std::string goods_request_host(std::string_view owner) {
  const std::string_view identity = identity_of(owner);
  const std::size_t host_end = identity.find('/');
  return host_end == std::string_view::npos ? std::string() : std::string(identity.substr(0, host_end));
}

std::string goods_request_time_now() { return time_to_text(current_datetime(), 1, 0); }

}  // namespace lark
