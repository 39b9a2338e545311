/*
 * Computes MD5 through libcrypto's EVP interface and SHA-256 with its one-shot call, and renders
 * digests as lowercase hexadecimal text. MD5 reuses a process-wide algorithm handle and a
 * per-thread context, and every libcrypto failure becomes an InternalFault.
 */
#include "core/text/digest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "core/common/fault.h"
#include "core/text/ascii.h"

namespace pendrel::text {
namespace {

// The MD5 implementation, fetched once; each thread reuses one digest
// context so a call allocates nothing.
const EVP_MD* md5_algorithm() {
  // If the lambda throws, the static stays uninitialised and the next call tries the fetch again.
  static const EVP_MD* algorithm = [] {
    const EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (md == nullptr) throw InternalFault("MD5 is unavailable in libcrypto");
    return md;
  }();
  return algorithm;
}

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  DigestContext() {
    if (ctx == nullptr) throw InternalFault("digest context allocation");
  }
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
};

}  // namespace

Md5Digest md5(std::string_view data) {
  thread_local DigestContext context;
  Md5Digest out{};
  unsigned int size = 0;
  if (EVP_DigestInit_ex2(context.ctx, md5_algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(context.ctx, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.ctx, out.data(), &size) != 1 || size != out.size()) {
    throw InternalFault("MD5 digest failed");
  }
  return out;
}

Sha256Digest sha256(std::string_view data) {
  Sha256Digest out{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return out;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  // Each byte yields its high nibble first: 0xA7 indexes 10 and 7, giving "a7".
  std::string out(size * 2, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kLowerHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kLowerHexDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string md5_hex(std::string_view data) { return to_hex(md5(data)); }
std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }

}  // namespace pendrel::text
