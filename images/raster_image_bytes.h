// Little-endian fields of BMP byte sets, shared by the raster picture and the
// BMP byte tools. Reads past the end of the bytes give zero bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lark::bmp_fields {

inline std::uint32_t byte_at(std::string_view b, std::uint64_t at) {
  return at < b.size() ? static_cast<std::uint8_t>(b[at]) : 0u;
}
inline std::uint32_t u16(std::string_view b, std::uint64_t at) {
  return byte_at(b, at) | byte_at(b, at + 1) << 8;
}
inline std::uint32_t u32(std::string_view b, std::uint64_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
inline std::int32_t i32(std::string_view b, std::uint64_t at) {
  return static_cast<std::int32_t>(u32(b, at));
}
// Filler bytes that bring a row of 24-bit pixels to a multiple of 4.
inline std::int64_t row_padding_24(std::int64_t width) {
  const std::int64_t rem = (3 * width) % 4;
  return rem == 0 ? 0 : 4 - rem;
}

}  // namespace lark::bmp_fields
