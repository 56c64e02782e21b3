/*
 * Holds at most one byte block; each create drops the old block first, so pointers returned
 * earlier no longer point at the held bytes, and size and bytes read as empty when none is held.
 */
#include "images/memory_stream.h"

namespace lark {

std::string* MemoryStream::create() {
  free();
  block_.emplace();
  return &*block_;
}

std::string* MemoryStream::create(std::string_view bytes) {
  free();
  block_.emplace(bytes);
  return &*block_;
}

std::string* MemoryStream::stream_pointer() { return block_ ? &*block_ : nullptr; }

std::int32_t MemoryStream::size() const { return block_ ? static_cast<std::int32_t>(block_->size()) : 0; }

std::string MemoryStream::get_bytes() const { return block_ ? *block_ : std::string(); }

void MemoryStream::free() { block_.reset(); }

}  // namespace lark
