// The strict JSON reader on arbitrary bytes, and every text form of what it
// accepts. A value that parses must survive its canonical form unchanged
// (parse(canonical(v)) == v, and canonical is a fixed point), as must its
// sorted and fingerprint forms; numbers keep valid number text; nesting stays
// within the reader's limit; each object finds every member by its key.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "fuzz/check.h"

namespace {

using pendrel::json::Value;

// Checks every value below `value` and returns the nesting depth of
// containers (a scalar has depth 0).
std::size_t check_tree(const Value& value) {
  if (value.is_number()) FUZZ_CHECK(pendrel::json::is_number_text(value.text()));
  std::size_t deepest = 0;
  for (const Value& item : value.items()) {
    const std::size_t depth = check_tree(item);
    if (depth > deepest) deepest = depth;
  }
  for (const auto& member : value.members()) {
    const Value* found = value.find(member.key());
    FUZZ_CHECK(found == &member.value());
    const std::size_t depth = check_tree(member.value());
    if (depth > deepest) deepest = depth;
  }
  return value.is_container() ? deepest + 1 : 0;
}

void check_round_trip(const Value& value, const std::string& text) {
  const std::optional<Value> again = pendrel::json::parse(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  pendrel::json::ParseError error;
  const std::optional<Value> value = pendrel::json::parse(input, &error);
  if (!value) {
    FUZZ_CHECK(error.offset <= size);
    FUZZ_CHECK(error.line >= 1 && error.column >= 1);
    FUZZ_CHECK(!error.message.empty());
    return 0;
  }
  FUZZ_CHECK(check_tree(*value) <= pendrel::json::kMaxDepth);
  const Value copy = *value;
  FUZZ_CHECK(copy == *value);

  const std::string canonical = pendrel::json::to_canonical_json(*value);
  check_round_trip(*value, canonical);
  FUZZ_CHECK(pendrel::json::to_canonical_json(*pendrel::json::parse(canonical)) == canonical);

  for (const bool compact : {false, true}) {
    for (const bool ascii_only : {false, true}) {
      const pendrel::json::SortedJsonOptions options{.sort_keys = true, .compact = compact, .ascii_only = ascii_only};
      check_round_trip(*value, pendrel::json::to_sorted_json(*value, options));
    }
  }
  const std::string fingerprint = pendrel::json::to_fingerprint_text(*value);
  check_round_trip(*value, fingerprint);
  for (unsigned char c : fingerprint) FUZZ_CHECK(c < 0x80);

  // The remaining forms have no inverse; they must only hold up.
  (void)pendrel::json::to_display_text(*value);
  (void)pendrel::json::to_plain_text(*value);
  (void)pendrel::json::to_display_repr(*value);
  (void)pendrel::json::to_row_key_text(*value);
  return 0;
}
