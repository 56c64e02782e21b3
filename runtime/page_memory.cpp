/*
 * Maps zeroed read-write anonymous blocks and records each block's start and size in one map under
 * one mutex. munmap needs the length, so release_pages and block_size look it up from the start
 * address alone; an unknown address is ignored or reads as size 0.
 */
#include "runtime/page_memory.h"

#include <sys/mman.h>

#include <map>
#include <mutex>

namespace rt {
namespace {

std::mutex blocks_lock;
std::map<std::uintptr_t, std::size_t>& blocks() {
  static std::map<std::uintptr_t, std::size_t> b;
  return b;
}

// Returns nullptr instead of MAP_FAILED, so callers can chain fallbacks with !p.
void* try_map(std::uintptr_t at, std::size_t size, int extra) {
  void* p = mmap(reinterpret_cast<void*>(at), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | extra, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

std::uintptr_t reserve_pages(std::uintptr_t preferred, std::size_t size) {
  if (size == 0) return 0;
  void* p = nullptr;
  if (preferred != 0) p = try_map(preferred, size, MAP_FIXED_NOREPLACE);
  // Older kernels ignore the no-replace flag and treat the address as a hint.
  if (p && reinterpret_cast<std::uintptr_t>(p) != preferred) {
    munmap(p, size);
    p = nullptr;
  }
#ifdef MAP_32BIT
  // Low addresses are tried before letting the system choose freely.
  if (!p) p = try_map(0, size, MAP_32BIT);
#endif
  if (!p) p = try_map(0, size, 0);
  if (!p) return 0;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::lock_guard<std::mutex> g(blocks_lock);
  blocks()[at] = size;
  return at;
}

void release_pages(std::uintptr_t block) {
  std::size_t size = 0;
  {
    std::lock_guard<std::mutex> g(blocks_lock);
    auto it = blocks().find(block);
    if (it == blocks().end()) return;
    size = it->second;
    blocks().erase(it);
  }
  // The entry is erased before unmapping, so a second release of the same block returns early at
  // the lookup.
  munmap(reinterpret_cast<void*>(block), size);
}

std::size_t block_size(std::uintptr_t block) {
  std::lock_guard<std::mutex> g(blocks_lock);
  auto it = blocks().find(block);
  return it == blocks().end() ? 0 : it->second;
}

}  // namespace rt
