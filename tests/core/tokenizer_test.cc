/*
 * Checks token counting against data files produced by the reference encoder: per-text counts for
 * four byte-pair encodings, a sweep of every code point in three forms, agreement between
 * count_tokens and its from-bytes reference on random multi-script text, bounds on malformed
 * input, and faults from damaged rank data. It also checks how get_token_counter picks a counter
 * from a model name, how EstimatingCounter rounds, and how registered tokenizers are found by
 * prefix. expectations() parses its file once into a function-local static that every test shares,
 * including the threaded test that runs first.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/fault.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "core/tokenizer/bpe_data.h"
#include "core/tokenizer/registry.h"
#include "core/tokenizer/tiktoken_impl.h"

namespace pendrel::tokenizer {
namespace {

// The column order of both data files and of Expectation::counts; index i refers to the same
// encoding everywhere.
constexpr EncodingId kAllEncodings[] = {EncodingId::kO200kBase, EncodingId::kCl100kBase,
                                        EncodingId::kP50kBase, EncodingId::kR50kBase};

struct Expectation {
  std::string text;
  std::size_t counts[4];  // in the order of kAllEncodings
};

// Reads the whole file as bytes; a parse error throws out of the calling test.
boost::json::value read_json(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return boost::json::parse(buffer.str());
}

// Texts and their counts by the published encoder (generate_expectations.py).
const std::vector<Expectation>& expectations() {
  // Function-local static initialisation runs once even when several threads call at the same
  // moment, so the threaded test parses the file only once.
  static const std::vector<Expectation> cases = [] {
    const boost::json::value doc = read_json(PENDREL_TEST_DATA_DIR "/tokenizer/expectations.json");
    std::vector<Expectation> out;
    const boost::json::array& names = doc.at("encodings").as_array();
    // EXPECT rather than ASSERT: a mismatched header is reported, but loading continues.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(names.at(i).as_string(), encoding_name(kAllEncodings[i]));
    for (const boost::json::value& item : doc.at("cases").as_array()) {
      const boost::json::array& row = item.as_array();  // [text, count per encoding...]
      Expectation e;
      e.text = std::string(row.at(0).as_string());
      // as_int64 throws if a count is not an integer, which fails the test.
      for (std::size_t i = 0; i < 4; ++i) e.counts[i] = static_cast<std::size_t>(row.at(i + 1).as_int64());
      out.push_back(std::move(e));
    }
    return out;
  }();
  return cases;
}

// Makes a text printable for failure messages: printable ASCII stays, while backslash and every
// other byte become \xHH so the output is unambiguous, and output past 200 characters is cut and
// marked with an ellipsis.
std::string escaped(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      const char hex[4] = {'\\', 'x', text::kLowerHexDigits[c >> 4], text::kLowerHexDigits[c & 0xF]};
      out.append(hex, 4);
    }
  }
  return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

// Defined first so that, in the default order, it is also the first use of
// every encoding: the threads race to build them and must all see one table.
TEST(TokenCounter, ManyThreadsCountAtOnceFromFirstUse) {
  // One model name per encoding, in kAllEncodings order, as the family table test confirms.
  const char* const models[] = {"gpt-4o", "gpt-4-turbo", "code-davinci-002", "davinci"};
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  const BpeEncoding* seen[kThreads][4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A spin barrier: no thread starts counting until all eight have arrived, so they race on
      // the first build of each encoding.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (std::size_t k = 0; k < 4; ++k) {
        // Thread 2, for example, visits encodings 2, 3, 0 and then 1.
        const std::size_t i = (k + static_cast<std::size_t>(t)) % 4;  // threads start on different encodings
        // The address is kept so that the threads' tables can be compared for identity.
        seen[t][i] = bpe_encoding(kAllEncodings[i]).get();
        const auto counter = get_token_counter(models[i]);
        // With stride 3 and eight threads, thread t starts at case t, and most cases are counted
        // by two or three threads at once.
        for (std::size_t c = static_cast<std::size_t>(t); c < expectations().size(); c += 3) {
          const Expectation& e = expectations()[c];
          if (counter->count_tokens(e.text) != e.counts[i]) mismatches.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Every thread must have received the same encoding object as thread 0.
  for (int t = 1; t < kThreads; ++t) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[t][i], seen[0][i]) << encoding_name(kAllEncodings[i]);
  }
}

// Each text is counted by the four encodings in turn, in alternating order, so
// that whatever one encoding remembers of a text in this thread is there when
// the next one counts it (p50k_base and r50k_base share most of their ranks).
TEST(BpeEncoding, CountsMatchThePublishedEncoder) {
  // Guards against an empty or truncated data file passing trivially.
  ASSERT_GT(expectations().size(), 100u);
  int mismatches = 0;
  for (std::size_t c = 0; c < expectations().size(); ++c) {
    const Expectation& e = expectations()[c];
    for (std::size_t k = 0; k < 4; ++k) {
      // Even cases run encodings 0 to 3 and odd cases 3 to 0, so each encoding in turn follows
      // another on the same text.
      const std::size_t i = c % 2 == 0 ? k : 3 - k;
      const auto encoding = bpe_encoding(kAllEncodings[i]);
      const std::size_t got = encoding->count_tokens(e.text);
      // Every mismatch is counted, but only the first ten are reported, to keep the output short.
      if (got != e.counts[i] && ++mismatches <= 10)
        ADD_FAILURE() << encoding->name() << ": " << got << " tokens, expected " << e.counts[i] << " for \""
                      << escaped(e.text) << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The texts of the code point sweep (generate_expectations.py, sweep_text):
// the 256 code points from `block` on, surrogates left out, in three forms.
std::string sweep_text(char32_t block, int form) {
  // Must build exactly the generator's text, byte for byte, since the expected counts belong to
  // those texts.
  std::string out;
  int in_run = 0;
  for (char32_t c = block; c < block + 256; ++c) {
    // Surrogates have no UTF-8 encoding, so the blocks that contain them produce fewer characters.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    switch (form) {
      case 0:  // runs of 32 between newlines
        // A newline goes before the 33rd, 65th and later characters, never at the start.
        if (in_run == 32) {
          out += '\n';
          in_run = 0;
        }
        ++in_run;
        text::append_utf8(out, c);
        break;
      case 1:  // each after a space
        out += ' ';
        text::append_utf8(out, c);
        break;
      default:  // each inside A_'s, joined by spaces
        // The space separates items only after the first one.
        if (!out.empty()) out += ' ';
        out += 'A';
        text::append_utf8(out, c);
        out += "'s";
    }
  }
  return out;
}

// Every code point, alone and in runs, against the published encoder: the
// character classes of the pre-tokenisers and the merges of long pieces of
// any script.
TEST(BpeEncoding, CountsEveryCodePointLikeThePublishedEncoder) {
  const boost::json::value doc = read_json(PENDREL_TEST_DATA_DIR "/tokenizer/code_point_sweep.json");
  const boost::json::array& names = doc.at("encodings").as_array();
  for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(names.at(i).as_string(), encoding_name(kAllEncodings[i]));
  // The number of forms comes from the file.
  const std::size_t forms = doc.at("forms").as_array().size();
  const boost::json::array& blocks = doc.at("blocks").as_array();
  // Guards against a truncated file: the file must cover more than 0x300 blocks.
  ASSERT_GT(blocks.size(), 0x300u);
  int mismatches = 0;
  for (const boost::json::value& item : blocks) {
    const boost::json::array& row = item.as_array();  // [block, counts by form, then by encoding]
    const auto block = static_cast<char32_t>(row.at(0).as_int64());
    for (std::size_t form = 0; form < forms; ++form) {
      const std::string text = sweep_text(block, static_cast<int>(form));
      for (std::size_t i = 0; i < 4; ++i) {
        // A row holds the block, then four counts per form; form 2 with encoding 1, for example,
        // reads column 1 + 8 + 1 = 10.
        const std::size_t expected = static_cast<std::size_t>(row.at(1 + form * 4 + i).as_int64());
        const std::size_t got = bpe_encoding(kAllEncodings[i])->count_tokens(text);
        if (got != expected && ++mismatches <= 10)
          ADD_FAILURE() << encoding_name(kAllEncodings[i]) << ": block U+" << std::hex
                        << static_cast<std::uint32_t>(block) << std::dec << " form " << form << ": " << got
                        << " tokens, expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Characters, and a word's space with its first character, start merging
// already merged only where that cannot change the count: texts of words in
// many scripts, now and then with a stray byte, count the same as when every
// piece merges from its single bytes.
TEST(BpeEncoding, CountsAsIfEveryPieceMergedFromItsBytes) {
  // An inclusive range of code points; each script below is made of one or more of them.
  struct Range {
    char32_t first, last;
  };
  const std::vector<std::vector<Range>> scripts = {
      {{0x4E00, 0x9FFF}, {0x3001, 0x3002}},  {{0x3041, 0x30FF}, {0x4E00, 0x4FFF}}, {{0xAC00, 0xD7A3}},
      {{0x0E01, 0x0E5B}},                    {{0x0900, 0x097F}},                   {{0x0980, 0x09FF}},
      {{0x0600, 0x06FF}},                    {{0x0590, 0x05FF}},                   {{0x0400, 0x04FF}},
      {{0x0370, 0x03FF}, {0x00C0, 0x024F}},  {{0x1F300, 0x1FAFF}, {0x200D, 0x200D}, {0xFE0F, 0xFE0F}},
      {{0x2000, 0x206F}, {0xFF01, 0xFF5E}},  {{0x10A0, 0x10FF}, {0x0530, 0x058F}}, {{0x0B80, 0x0D7F}},
  };
  // A fixed seed makes any failing text recur on every run.
  std::mt19937 rng(16);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (const EncodingId id : kAllEncodings) {
    const auto encoding = bpe_encoding(id);
    int mismatches = 0;
    for (int round = 0; round < 4000; ++round) {
      // A few words from one or two scripts, most after a space; now and then
      // one long enough to merge with the heap.
      const std::vector<Range>& script = scripts[pick(scripts.size())];
      const std::vector<Range>& other = scripts[pick(scripts.size())];
      std::string text;
      for (std::size_t word = 0, words = 1 + pick(6); word < words; ++word) {
        // Three words in four get a separator before them, and one separator in eight is a newline
        // rather than a space.
        if (pick(4) != 0) text += pick(8) == 0 ? "\n" : " ";
        // Every fiftieth round, starting with round 0, each word has 300 to 599 characters instead
        // of 1 to 7.
        for (std::size_t c = 0, chars = round % 50 == 0 ? 300 + pick(300) : 1 + pick(7); c < chars; ++c) {
          // One character in five comes from the second script.
          const std::vector<Range>& from = pick(5) == 0 ? other : script;
          const Range& range = from[pick(from.size())];
          text::append_utf8(text, range.first + static_cast<char32_t>(pick(range.last - range.first + 1)));
        }
        // One word in twelve ends in a single stray byte from 0x80 to 0xFF.
        if (pick(12) == 0) text += static_cast<char>(0x80 + pick(0x80));
        // pick(7) chooses one of the seven characters of the literal.
        if (pick(6) == 0) text += "xyz.,'s"[pick(7)];
      }
      const std::size_t got = encoding->count_tokens(text);
      const std::size_t expected = encoding->count_tokens_from_bytes(text);
      if (got != expected && ++mismatches <= 10)
        ADD_FAILURE() << encoding->name() << ": " << got << " tokens, " << expected << " from bytes, for \""
                      << escaped(text) << "\"";
    }
    EXPECT_EQ(mismatches, 0) << encoding->name();
  }
}

TEST(BpeEncoding, MalformedUtf8IsCountedWithoutFailing) {
  std::mt19937 rng(7);
  for (const EncodingId id : kAllEncodings) {
    const auto encoding = bpe_encoding(id);
    for (int round = 0; round < 2000; ++round) {
      // Between 1 and 48 bytes, each ASCII with a chance of one in three and otherwise from 0x80
      // to 0xFF, so most texts are ill-formed UTF-8.
      std::string bytes(rng() % 48 + 1, '\0');
      for (char& b : bytes) b = static_cast<char>(rng() % 3 == 0 ? rng() % 128 : 128 + rng() % 128);
      const std::size_t count = encoding->count_tokens(bytes);
      // The count must lie between one and the number of bytes.
      ASSERT_GE(count, 1u) << encoding->name() << " \"" << escaped(bytes) << "\"";
      ASSERT_LE(count, bytes.size()) << encoding->name() << " \"" << escaped(bytes) << "\"";
    }
  }
}

TEST(BpeEncoding, DamagedRankDataIsAnInternalFault) {
  // Each damaged copy below changes one thing in the embedded rank data.
  const std::string blob(embedded_bpe_ranks());
  std::string renamed = blob;
  // With the name changed, the directory no longer lists the section being built.
  renamed.replace(renamed.find("cl100k_base"), 11, "cl100k_gone");
  std::string bad_magic = blob;
  bad_magic[0] = 'X';
  // The cl100k_base section: its directory entry is the name, then offset and size.
  const std::size_t entry = blob.find("cl100k_base");
  // The section offset, read little-endian from the four bytes at entry + 16.
  const auto section = static_cast<std::size_t>(static_cast<unsigned char>(blob[entry + 16])) |
                       static_cast<std::size_t>(static_cast<unsigned char>(blob[entry + 17])) << 8 |
                       static_cast<std::size_t>(static_cast<unsigned char>(blob[entry + 18])) << 16 |
                       static_cast<std::size_t>(static_cast<unsigned char>(blob[entry + 19])) << 24;
  std::string huge_count = blob;
  // Overwrites the section's first four bytes with a very large value.
  huge_count.replace(section, 4, "\xff\xff\xff\x7f");
  std::string zero_length = blob;  // the first token length: after the two counts and the one rank run
  zero_length[section + 8 + 8] = '\0';
  // The list also holds empty data and data cut off 100 bytes into the section.
  const std::string damaged[] = {"", bad_magic, blob.substr(0, section + 100), renamed, huge_count,
                                 zero_length};
  for (const std::string& data : damaged) {
    try {
      BpeEncoding encoding(EncodingId::kCl100kBase, data);
      ADD_FAILURE() << "built from " << data.size() << " damaged bytes";
    } catch (const InternalFault& fault) {
      // rfind with position 0 tests that the message starts with the prefix.
      EXPECT_EQ(std::string(fault.what()).rfind("cl100k_base init: ", 0), 0u) << fault.what();
    }
  }
}

// The expected selection for one model name; encoding is used only for byte-pair counters and
// chars_per_token only for estimates.
struct FamilyCase {
  const char* model;
  CounterKind kind;
  const char* encoding;   // for byte-pair encodings
  double chars_per_token; // for estimates
};

TEST(GetTokenCounter, PicksTheCounterByFamilyInTableOrder) {
  const FamilyCase cases[] = {
      {"gpt-4o", CounterKind::kBytePairEncoding, "o200k_base", 0},
      {"gpt-4o-mini", CounterKind::kBytePairEncoding, "o200k_base", 0},
      {"GPT-4O", CounterKind::kBytePairEncoding, "o200k_base", 0},
      {"o1-preview", CounterKind::kBytePairEncoding, "o200k_base", 0},
      {"o3-mini", CounterKind::kBytePairEncoding, "o200k_base", 0},
      {"gpt-4-turbo", CounterKind::kBytePairEncoding, "cl100k_base", 0},
      {"gpt-4", CounterKind::kBytePairEncoding, "cl100k_base", 0},
      {"gpt-3.5-turbo", CounterKind::kBytePairEncoding, "cl100k_base", 0},
      {"text-embedding-3-small", CounterKind::kBytePairEncoding, "cl100k_base", 0},
      {"code-davinci-002", CounterKind::kBytePairEncoding, "p50k_base", 0},
      {"text-davinci-002", CounterKind::kBytePairEncoding, "p50k_base", 0},
      {"Text-Davinci-003", CounterKind::kBytePairEncoding, "p50k_base", 0},
      {"text-davinci-001", CounterKind::kBytePairEncoding, "r50k_base", 0},
      {"davinci", CounterKind::kBytePairEncoding, "r50k_base", 0},
      {"curie-001", CounterKind::kBytePairEncoding, "r50k_base", 0},
      {"babbage-002", CounterKind::kBytePairEncoding, "r50k_base", 0},
      {"ada", CounterKind::kBytePairEncoding, "r50k_base", 0},
      {"o4-mini", CounterKind::kEstimate, nullptr, 4.0},
      {"gpt-5", CounterKind::kEstimate, nullptr, 4.0},
      {"gemini-pro", CounterKind::kEstimate, nullptr, 4.0},
      {"", CounterKind::kEstimate, nullptr, 4.0},
      {"claude-3-5-sonnet-20241022", CounterKind::kEstimate, nullptr, 3.5},
      {"Claude-3-Opus", CounterKind::kEstimate, nullptr, 3.5},
      {"claude", CounterKind::kEstimate, nullptr, 4.0},
      {"claude3", CounterKind::kEstimate, nullptr, 4.0},
      {"\xef\xbc\xa7pt-4o", CounterKind::kEstimate, nullptr, 4.0},  // only ASCII letters are lowered
  };
  // Lookup lower-cases ASCII letters, and unknown names, including the empty one, fall back to an
  // estimate of 4.0 characters per token.
  for (const FamilyCase& c : cases) {
    const auto counter = get_token_counter(c.model);
    ASSERT_EQ(counter->kind(), c.kind) << c.model;
    if (c.kind == CounterKind::kBytePairEncoding) {
      const auto& bpe = dynamic_cast<const TiktokenCounter&>(*counter);
      EXPECT_EQ(bpe.encoding_name(), c.encoding) << c.model;
      EXPECT_EQ(bpe.model(), c.model);  // the caller's spelling
    } else {
      EXPECT_EQ(dynamic_cast<const EstimatingCounter&>(*counter).chars_per_token(), c.chars_per_token) << c.model;
    }
    // Empty text counts 0 whatever the counter kind.
    EXPECT_EQ(counter->count_tokens(""), 0u) << c.model;
  }
}

TEST(EstimatingCounter, RoundsHalfUpWithAFloorOfOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double chars_per_token;
    std::string text;
    std::size_t expected;
  } cases[] = {
      {4.0, "", 0},
      {4.0, "a", 1},                                          // 0.25 + 0.5 rounds down, raised to 1
      {4.0, "abcdefghij", 3},                                 // 2.5 + 0.5 = 3
      {3.5, "abcdefg", 2},                                    // 2.0 + 0.5 rounds down to 2
      {4.0, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", 2},  // 6 characters, 18 bytes
      {4.0, "\xf0\x9f\x98\x80", 1},
      {3.5, std::string(35, 'x'), 10},
      {0.0, "abc", std::numeric_limits<std::size_t>::max()},  // saturates
      {nan, "abc", 1},
      {-4.0, "abc", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EstimatingCounter(c.chars_per_token).count_tokens(c.text), c.expected)
        << c.chars_per_token << " \"" << escaped(c.text) << "\"";
  }
}

// Counts bytes; reports an error for the text "fail".
class FakeTokenizer final : public LoadedTokenizer {
 public:
  // scale multiplies the byte count, so the registrations can be told apart by their results.
  explicit FakeTokenizer(std::size_t scale) : scale_(scale) {}
  std::optional<std::size_t> count_without_special_tokens(std::string_view text) const override {
    // nullopt stands for a tokenizer error.
    if (text == "fail") return std::nullopt;
    return text.size() * scale_;
  }

 private:
  std::size_t scale_;
};

TEST(GetTokenCounter, RegisteredTokenizersWinByLongestLowerCasePrefix) {
  // Prefixes are matched lower-cased, so Acme- serves acme-small, and the longest fitting prefix
  // wins: ACME-LARGE-2 goes to acme-large, but acme-larg does not.
  register_tokenizer("Acme-", std::make_shared<FakeTokenizer>(1));
  register_tokenizer("acme-large", std::make_shared<FakeTokenizer>(10));
  // A registered prefix takes precedence over the built-in families for the names it covers.
  register_tokenizer("gpt-4o-acme", std::make_shared<FakeTokenizer>(100));

  const struct {
    const char* model;
    const char* prefix;
    std::size_t tokens_of_abc;
  } cases[] = {
      {"acme-small", "acme-", 3},
      {"ACME-LARGE-2", "acme-large", 30},
      {"acme-larg", "acme-", 3},
      {"gpt-4o-acme", "gpt-4o-acme", 300},
  };
  for (const auto& c : cases) {
    const auto counter = get_token_counter(c.model);
    ASSERT_EQ(counter->kind(), CounterKind::kRegisteredTokenizer) << c.model;
    EXPECT_EQ(dynamic_cast<const HfTokenizer&>(*counter).prefix(), c.prefix) << c.model;
    EXPECT_EQ(counter->count_tokens("abc"), c.tokens_of_abc) << c.model;
    EXPECT_EQ(counter->count_tokens(""), 0u) << c.model;
    EXPECT_EQ(counter->count_tokens("fail"), 0u) << c.model;  // a tokenizer error counts 0
  }
  // A name shorter than a registered prefix keeps its built-in counter.
  EXPECT_EQ(get_token_counter("gpt-4o")->kind(), CounterKind::kBytePairEncoding);
  // acm is shorter than every registered prefix, so it falls back to the estimate.
  EXPECT_EQ(get_token_counter("acm")->kind(), CounterKind::kEstimate);

  // An empty prefix and a null tokenizer both break the contract.
  EXPECT_THROW(register_tokenizer("", std::make_shared<FakeTokenizer>(1)), ContractError);
  EXPECT_THROW(register_tokenizer("x-", nullptr), ContractError);
}

}  // namespace
}  // namespace pendrel::tokenizer
