#include "core/json/writer.h"

#include <array>
#include <cstdint>

namespace pendrel::json {
namespace {

// For each byte: 0 when it is copied as it is, otherwise the letter of its
// short escape ('b', 't', 'n', 'f', 'r', '"', '\\') or 'u' for \u00xx.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}

constexpr std::array<char, 256> kEscape = make_escape_table();

void append_value(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      out.append("null");
      return;
    case Kind::kBool:
      out.append(value.as_bool() ? "true" : "false");
      return;
    case Kind::kNumber: {
      const std::string_view t = value.text();
      out.append(t.data(), t.size());
      return;
    }
    case Kind::kString:
      append_canonical_string(out, value.text());
      return;
    case Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::kObject: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : value.members()) {
        if (!first) out.push_back(',');
        first = false;
        append_canonical_string(out, m.key());
        out.push_back(':');
        append_value(out, m.value());
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_canonical_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  // Copy runs of plain bytes at once; only escapes are written one by one.
  while (p < end) {
    const char* run = p;
    while (p < end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char e = kEscape[c];
    if (e == 'u') {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, 6);
    } else {
      const char esc[2] = {'\\', e};
      out.append(esc, 2);
    }
  }
  out.push_back('"');
}

void append_canonical_json(std::string& out, const Value& value) { append_value(out, value); }

std::string to_canonical_json(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace pendrel::json
