#pragma once

#include <string>
#include <string_view>

namespace rt {

// MD5 of the bytes as 32 hex digits.
std::string md5_hex(std::string_view data, bool upper_case = false);
// SHA-256 as 64 lower-case hex digits (checks downloaded packages).
std::string sha256_hex(std::string_view data);
// `bytes` bytes from the system's cryptographic generator as lower-case hex
// (OAuth state values); empty when the generator failed.
std::string random_hex(int bytes);

}  // namespace rt
