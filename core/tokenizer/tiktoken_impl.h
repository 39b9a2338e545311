// The published byte-pair encodings o200k_base, cl100k_base, p50k_base and
// r50k_base, for counting tokens.
//
// An encoding cuts a text into pieces with its pre-tokeniser and counts, for
// each piece, the parts left when byte-pair merging stops: a piece that is a
// token itself counts 1, otherwise adjacent parts merge, lowest rank first
// (leftmost among equals), until no adjacent pair forms a token. Special-token
// texts such as "<|endoftext|>" are ordinary text here. Merging starts from
// single bytes, or from characters already merged where that gives the same
// result (whole_chars.h).
//
// The rank tables are embedded in the library at build time (see
// bpe_data.cmake). Each encoding is built once per process on first use and is
// immutable afterwards, so any number of threads may count with it at once.
// Each counting thread keeps a memo of recent pieces and of which pairs of
// tokens join (about 0.5 MB, taken on its first count, freed when it ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tokenizer/pretokenize.h"
#include "core/tokenizer/whole_chars.h"

namespace pendrel::tokenizer {

enum class EncodingId : std::uint8_t { kO200kBase, kCl100kBase, kP50kBase, kR50kBase };

// "o200k_base", "cl100k_base", "p50k_base" or "r50k_base".
std::string_view encoding_name(EncodingId id);

class BpeEncoding {
 public:
  // Builds encoding `id` from a rank blob in the embedded layout (see
  // cmake/embed_data.py); the encoding reads token bytes from `blob`, which must
  // outlive it. Throws InternalFault whose message is the encoding name,
  // " init: " and what is wrong, when the blob lacks the encoding or is damaged.
  BpeEncoding(EncodingId id, std::string_view blob);
  ~BpeEncoding();
  BpeEncoding(const BpeEncoding&) = delete;
  BpeEncoding& operator=(const BpeEncoding&) = delete;

  // Number of tokens the published encoder produces for `text` (0 for the
  // empty text). Bytes that are not well-formed UTF-8 are counted like any
  // other bytes; this never fails.
  std::size_t count_tokens(std::string_view text) const;

  // The same count, merging every piece from its single bytes (no character
  // starts merged) and without the memo of recent pieces: several times
  // slower, for checking count_tokens.
  std::size_t count_tokens_from_bytes(std::string_view text) const;

  EncodingId id() const { return id_; }
  std::string_view name() const { return encoding_name(id_); }
  std::size_t token_count() const { return token_count_; }

 private:
  struct Slot;
  struct JoinMemo;
  struct Memo;

  std::uint32_t find(const unsigned char* bytes, std::size_t size) const;
  std::uint32_t join(JoinMemo& memo, std::uint32_t left, std::uint32_t right, const unsigned char* bytes,
                     std::size_t size) const;  // the rank of the token the two parts form, or none
  static Memo& thread_memo();
  std::size_t count_piece(Memo& memo, const unsigned char* bytes, std::size_t size, bool from_bytes) const;
  WholeCharacters::AloneMerge merge_alone(const unsigned char* bytes, std::size_t size) const;
  std::size_t seed_parts(const unsigned char* bytes, std::size_t size, bool from_bytes, std::uint32_t* token,
                         std::uint32_t* start) const;
  std::uint32_t first_join(JoinMemo& memo, const unsigned char* bytes, const std::uint32_t* token,
                           const std::uint32_t* start, std::size_t k) const;
  std::size_t merge(JoinMemo& memo, const unsigned char* bytes, std::size_t size, bool from_bytes) const;
  std::size_t merge_short(JoinMemo& memo, const unsigned char* bytes, std::uint32_t* token,
                          const std::uint32_t* start, std::size_t parts) const;
  std::size_t merge_long(JoinMemo& memo, const unsigned char* bytes, std::uint32_t* token,
                         const std::uint32_t* start, std::size_t parts) const;
  template <std::size_t (*PieceEnd)(const pretokenize_detail::Scanner&, std::size_t)>
  std::size_t count_with(std::string_view text, bool from_bytes) const;
  std::size_t count(std::string_view text, bool from_bytes) const;

  EncodingId id_;
  PiecePattern pattern_;
  bool portable_kernels_;  // PENDREL_PORTABLE_KERNELS=1: no SSE2 in rank lookups
  std::size_t token_count_ = 0;
  std::size_t max_token_size_ = 0;
  const unsigned char* token_bytes_ = nullptr;    // inside the blob
  std::unique_ptr<std::uint32_t[]> offset_by_rank_;
  std::unique_ptr<std::uint32_t[]> pair_rank_;    // rank of each two-byte token, by (b0 << 8 | b1)
  std::uint32_t byte_rank_[256] = {};             // rank of each one-byte token
  struct FreeSlots {
    void operator()(void* slots) const;
  };
  std::unique_ptr<Slot[], FreeSlots> slots_;
  std::unique_ptr<std::uint8_t[], FreeSlots> tags_;  // one per slot, 0 for an empty one
  std::uint64_t slot_mask_ = 0;
  WholeCharacters whole_chars_;
};

// The encoding `id` built from the embedded tables: built on first use (once,
// also under concurrent first use), shared afterwards and kept until exit.
// Throws InternalFault ("<name> init: ...") if the embedded data is damaged.
std::shared_ptr<const BpeEncoding> bpe_encoding(EncodingId id);

}  // namespace pendrel::tokenizer
