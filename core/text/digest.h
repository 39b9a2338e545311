// MD5 and SHA-256 digests (OpenSSL) and lowercase hexadecimal text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pendrel::text {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// MD5 (RFC 1321) of the bytes of `data`. Never fails.
Md5Digest md5(std::string_view data);

// SHA-256 (FIPS 180-4) of the bytes of `data`. Never fails.
Sha256Digest sha256(std::string_view data);

// Each byte as two lowercase hexadecimal digits, in order.
std::string to_hex(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string to_hex(const std::array<std::uint8_t, N>& bytes) {
  return to_hex(bytes.data(), N);
}

// Lowercase hexadecimal MD5 / SHA-256 of `data` (32 / 64 characters).
std::string md5_hex(std::string_view data);
std::string sha256_hex(std::string_view data);

}  // namespace pendrel::text
