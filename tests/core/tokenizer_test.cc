#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/fault.h"
#include "core/tokenizer/bpe_data.h"
#include "core/tokenizer/registry.h"
#include "core/tokenizer/tiktoken_impl.h"

namespace pendrel::tokenizer {
namespace {

constexpr EncodingId kAllEncodings[] = {EncodingId::kO200kBase, EncodingId::kCl100kBase,
                                        EncodingId::kP50kBase, EncodingId::kR50kBase};

struct Expectation {
  std::string text;
  std::size_t counts[4];  // in the order of kAllEncodings
};

// Texts and their counts by the published encoder (generate_expectations.py).
const std::vector<Expectation>& expectations() {
  static const std::vector<Expectation> cases = [] {
    std::ifstream in(PENDREL_TEST_DATA_DIR "/tokenizer/expectations.json", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const boost::json::value doc = boost::json::parse(buffer.str());
    std::vector<Expectation> out;
    const boost::json::array& names = doc.at("encodings").as_array();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(names.at(i).as_string(), encoding_name(kAllEncodings[i]));
    for (const boost::json::value& item : doc.at("cases").as_array()) {
      const boost::json::array& row = item.as_array();  // [text, count per encoding...]
      Expectation e;
      e.text = std::string(row.at(0).as_string());
      for (std::size_t i = 0; i < 4; ++i) e.counts[i] = static_cast<std::size_t>(row.at(i + 1).as_int64());
      out.push_back(std::move(e));
    }
    return out;
  }();
  return cases;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

TEST(BpeEncoding, CountsMatchThePublishedEncoder) {
  ASSERT_GT(expectations().size(), 100u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto encoding = bpe_encoding(kAllEncodings[i]);
    int mismatches = 0;
    for (const Expectation& e : expectations()) {
      const std::size_t got = encoding->count_tokens(e.text);
      if (got == e.counts[i]) continue;
      if (++mismatches <= 10)
        ADD_FAILURE() << encoding->name() << ": " << got << " tokens, expected " << e.counts[i] << " for \""
                      << escaped(e.text) << "\"";
    }
    EXPECT_EQ(mismatches, 0) << encoding->name();
  }
}

}  // namespace
}  // namespace pendrel::tokenizer
