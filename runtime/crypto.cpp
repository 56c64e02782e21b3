/*
 * Hex digests and random hex text through OpenSSL. One helper runs EVP_Digest with the chosen
 * algorithm and writes each byte as two hex digits, high nibble first.
 */
#include "runtime/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace rt {
namespace {

std::string digest_hex(const EVP_MD* md, std::string_view data, bool upper) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed digest gives an empty string. The length comes from the algorithm: 16 bytes for MD5,
  // giving 32 digits.
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) return {};
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    hex += digits[out[i] >> 4];
    hex += digits[out[i] & 0x0F];
  }
  return hex;
}

}  // namespace

std::string md5_hex(std::string_view data, bool upper_case) {
  return digest_hex(EVP_md5(), data, upper_case);
}
std::string sha256_hex(std::string_view data) { return digest_hex(EVP_sha256(), data, false); }

std::string random_hex(int bytes) {
  // Zero or negative counts give an empty string; 16 bytes give 32 characters.
  if (bytes <= 0) return {};
  std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
  if (RAND_bytes(raw.data(), bytes) != 1) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char b : raw) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace rt
