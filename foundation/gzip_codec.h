// Gzip decoding (and encoding) of byte sets, such as compressed page bodies.
// Byte sets are std::string holding raw bytes.
#pragma once

#include <cstddef>
#include <string>

namespace lark {

class GzipCodec {
 public:
  // Bytes moved per step in each direction.
  static constexpr std::size_t kPieceSize = 8192;
  // A page can claim any size once unpacked; output stops growing here so that
  // a small hostile body cannot exhaust memory.
  static constexpr std::size_t kMaxOutput = 64u << 20;

  // Makes the codec ready; returns the ready flag.
  bool load();
  bool ready() const { return ready_; }

  // The bytes a gzip stream encodes. Empty when not ready or for input that is
  // not gzip; a damaged or cut-off stream gives what was decoded before the
  // damage.
  std::string decompress(const std::string& data) const;

  // A gzip stream of the data; empty when not ready.
  std::string compress(const std::string& data) const;

 private:
  bool ready_ = false;
};

}  // namespace lark
