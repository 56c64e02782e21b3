// Whole blocks of zeroed read-write memory for mapped module images. The
// blocks are never executable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

// A block of `size` bytes at `preferred` when that range is free, else
// anywhere (in the low 2 GiB where the system offers it); 0 on failure.
std::uintptr_t reserve_pages(std::uintptr_t preferred, std::size_t size);
// Releases a block returned by reserve_pages; other addresses are ignored.
void release_pages(std::uintptr_t block);
// Size of the block that starts at `block`, 0 when there is none.
std::size_t block_size(std::uintptr_t block);

}  // namespace rt
