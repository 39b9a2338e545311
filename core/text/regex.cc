#include "core/text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/common/fault.h"
#include "core/text/utf8.h"

namespace pendrel::text {
namespace {

// Bounds on one match attempt. Ordinary patterns over tool output stay far
// below them; a catastrophic backtracking pattern stops here instead of
// running for minutes.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

// Match data, match context and JIT stack of the calling thread. The match
// data is shared by every pattern the thread runs and grows to the largest
// group count seen; callers copy results out before running anything else.
class ThreadScratch {
 public:
  ThreadScratch() {
    context_ = pcre2_match_context_create(nullptr);
    jit_stack_ = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (context_ == nullptr || jit_stack_ == nullptr) throw InternalFault("regex scratch allocation");
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKib);
    pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
  }
  ~ThreadScratch() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(jit_stack_);
    pcre2_match_context_free(context_);
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;

  pcre2_match_data* data(uint32_t pairs) {
    if (data_ == nullptr || data_pairs_ < pairs) {
      pcre2_match_data_free(data_);
      data_ = pcre2_match_data_create(pairs, nullptr);
      if (data_ == nullptr) throw InternalFault("regex scratch allocation");
      data_pairs_ = pairs;
    }
    return data_;
  }
  pcre2_match_context* context() const { return context_; }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  uint32_t data_pairs_ = 0;
};

ThreadScratch& thread_scratch() {
  thread_local ThreadScratch scratch;
  return scratch;
}

}  // namespace

Regex::Regex(std::string_view pattern, std::string_view name) : pattern_(pattern) {
  const auto fail = [&](const std::string& detail) -> void {
    throw InternalFault(name.empty() ? detail : std::string(name));
  };
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (cctx == nullptr) throw InternalFault("regex compile context allocation");
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF |
                           PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options,
                        &error_code, &error_offset, cctx);
  pcre2_compile_context_free(cctx);
  if (code_ == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    fail("regex does not compile at offset " + std::to_string(error_offset) + ": " +
         reinterpret_cast<const char*>(buffer));
  }
  uint32_t captures = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
  capture_count_ = captures;
  if (capture_count_ + 1 > Match::kMaxGroups) {
    pcre2_code_free(code_);
    code_ = nullptr;
    fail("regex has more than 7 capture groups");
  }
  // JIT is an optimisation: when it is unavailable the interpreter runs the
  // same pattern with the same results.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() { pcre2_code_free(code_); }

std::optional<Match> Regex::find(std::string_view text, std::size_t start) const {
  if (start > text.size()) return std::nullopt;
  ThreadScratch& scratch = thread_scratch();
  pcre2_match_data* data = scratch.data(static_cast<uint32_t>(capture_count_ + 1));
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                             start, 0, data, scratch.context());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) {
    switch (rc) {
      case PCRE2_ERROR_MATCHLIMIT:
      case PCRE2_ERROR_DEPTHLIMIT:
      case PCRE2_ERROR_HEAPLIMIT:
      case PCRE2_ERROR_JIT_STACKLIMIT:
      case PCRE2_ERROR_NOMEMORY:
        return std::nullopt;  // bounded work: a runaway attempt counts as no match
      default: {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(rc, buffer, sizeof buffer);
        throw InternalFault(std::string("regex match failed: ") +
                            reinterpret_cast<const char*>(buffer));
      }
    }
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  Match m;
  m.group_count = capture_count_ + 1;
  // rc == 0 cannot happen (the match data always has room), rc counts the
  // highest set group + 1; groups above it stay unset.
  const std::size_t set = static_cast<std::size_t>(rc);
  for (std::size_t i = 0; i < set && i < m.group_count; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    m.groups[i] = Span{ovector[2 * i], ovector[2 * i + 1]};
  }
  return m;
}

std::size_t Regex::next_char_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return pos + 1;
  return pos + decode_utf8(text, pos).length;
}

std::vector<Match> Regex::find_all(std::string_view text) const {
  std::vector<Match> out;
  for_each_match(text, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  std::size_t copied = 0;
  for_each_match(text, [&](const Match& m) {
    out.append(text.substr(copied, m.begin() - copied));
    out.append(replacement);
    copied = m.end();
  });
  if (copied == 0 && out.empty()) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace pendrel::text
