// A memory block that pictures are read from and written into, as one piece
// of bytes. Made from bytes it holds exactly those; made without, it starts
// empty and grows as an encoder writes into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

class MemoryStream {
 public:
  MemoryStream() = default;
  ~MemoryStream() { free(); }
  MemoryStream(const MemoryStream&) = delete;  // never copied: the block has one owner
  MemoryStream& operator=(const MemoryStream&) = delete;
  MemoryStream(MemoryStream&&) = default;
  MemoryStream& operator=(MemoryStream&&) = default;

  // Gives up any block first. Returns the stream the codecs read or write.
  std::string* create();
  std::string* create(std::string_view bytes);
  std::string* stream_pointer();  // nullptr when there is no block
  std::int32_t size() const;
  std::string get_bytes() const;
  void free();

 private:
  std::optional<std::string> block_;
};

}  // namespace lark
