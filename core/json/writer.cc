/*
 * Turns Value trees into the text forms declared in writer.h. append_value writes the canonical
 * form: it recurses through arrays and objects and sends each string to append_canonical_string.
 * That function shares kEscape and plain_prefix_length with canonical_string_length, so the
 * computed length matches what is written. SortedWriter adds key sorting, spacing and the
 * ASCII-only string form on top of the same escapes, and keeps one scratch vector of member
 * pointers for every nesting level. The display, plain, repr, fingerprint and row key forms are
 * switches that reuse these writers.
 */
#include "core/json/writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace pendrel::json {
namespace {

// For each byte: 0 when it is copied as it is, otherwise the letter of its
// short escape ('b', 't', 'n', 'f', 'r', '"', '\\') or 'u' for \u00xx.
constexpr std::array<char, 256> make_escape_table() {
  // The table starts as all zeros, so every byte not set below is copied as it is, including 0x7F
  // and every byte from 0x80 up.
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

// The number of leading bytes of `text` that need no escape: eight at a
// time, a word holding none of '"', '\\' or a byte below 0x20.
std::size_t plain_prefix_length(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  std::size_t i = 0;
  // The word loop runs only while eight whole bytes remain. For a 20-byte string it tests bytes 0
  // to 7 and 8 to 15, and the byte loop checks 16 to 19.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A byte below 0x20 has its top three bits clear. has_zero_byte tells
    // exactly whether a word holds a zero byte, not where: the bytes of a
    // flagged word are looked at one by one below.
    const std::uint64_t control = has_zero_byte(word & (0xE0 * kOnes));
    // XOR with the repeated byte zeroes exactly the bytes equal to it, so a zero byte marks a
    // quote here and a backslash on the next line.
    const std::uint64_t quote = has_zero_byte(word ^ ('"' * kOnes));
    const std::uint64_t backslash = has_zero_byte(word ^ ('\\' * kOnes));
    // Breaking leaves i at the start of the flagged word, so the byte loop rescans that word and
    // stops at the first byte kEscape marks.
    if ((control | quote | backslash) != 0) break;
  }
  while (i < text.size() && kEscape[static_cast<unsigned char>(text[i])] == 0) ++i;
  return i;
}

// Numbers are copied from their stored text without reformatting, and the stack grows by one call
// per nesting level.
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

std::size_t canonical_string_length(std::string_view text) {
  std::size_t length = 2 + text.size();
  for (std::size_t i = plain_prefix_length(text); i < text.size(); ++i) {
    const char e = kEscape[static_cast<unsigned char>(text[i])];
    if (e != 0) length += e == 'u' ? 5 : 1;
  }
  return length;
}

void append_u_escape(std::string& out, unsigned unit) {
  using text::kLowerHexDigits;
  const char esc[6] = {'\\', 'u', kLowerHexDigits[(unit >> 12) & 0xF], kLowerHexDigits[(unit >> 8) & 0xF],
                       kLowerHexDigits[(unit >> 4) & 0xF], kLowerHexDigits[unit & 0xF]};
  out.append(esc, 6);
}

// A string with every character from U+007F up escaped.
void append_ascii_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x7F) {
      const char e = kEscape[b];
      if (e == 0) {
        out.push_back(static_cast<char>(b));
      } else if (e == 'u') {
        append_u_escape(out, b);
      } else {
        const char esc[2] = {'\\', e};
        out.append(esc, 2);
      }
      ++pos;
      continue;
    }
    const text::DecodedChar d = text::decode_utf8(text, pos);
    pos += d.length;
    if (d.code_point < 0x10000) {
      append_u_escape(out, d.code_point);
      continue;
    }
    // Above U+FFFF a surrogate pair is written. For U+1F600, v is 0xF600, so the high unit is
    // 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    const unsigned v = d.code_point - 0x10000;
    append_u_escape(out, 0xD800 + (v >> 10));
    append_u_escape(out, 0xDC00 + (v & 0x3FF));
  }
  out.push_back('"');
}

// Writes sorted JSON text; `order` is scratch space shared by all levels
// (each object sorts its members in a slice at the end and drops it after).
class SortedWriter {
 public:
  // Holds out and options by reference, so both must outlive the writer. append_sorted_json uses
  // the writer as a temporary for a single call.
  SortedWriter(std::string& out, const SortedJsonOptions& options) : out_(out), options_(options) {}

  void write(const Value& value) {
    switch (value.kind()) {
      case Kind::kNull:
      case Kind::kBool:
      case Kind::kNumber:
        append_value(out_, value);
        return;
      case Kind::kString:
        string(value.text());
        return;
      case Kind::kArray: {
        out_.push_back('[');
        bool first = true;
        for (const Value& item : value.items()) {
          if (!first) separator();
          first = false;
          write(item);
        }
        out_.push_back(']');
        return;
      }
      case Kind::kObject: {
        out_.push_back('{');
        const auto members = value.members();
        // base marks where this object's slice begins. Nested objects push above it and shrink
        // back before returning, so the n entries from order_[base] stay this object's members.
        const std::size_t base = order_.size();
        // These point into the value's own members and are valid only while value lives. Without
        // sort_keys they keep the object's own order.
        for (const Member& m : members) order_.push_back(&m);
        if (options_.sort_keys) {
          std::sort(order_.begin() + static_cast<std::ptrdiff_t>(base), order_.end(),
                    [](const Member* a, const Member* b) { return a->key() < b->key(); });
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (i) separator();
          // Indexed rather than iterated, because writing a nested object pushes into order_ and
          // can reallocate it, which would invalidate an iterator.
          const Member* m = order_[base + i];
          string(m->key());
          if (options_.compact) {
            out_.push_back(':');
          } else {
            out_.append(": ");
          }
          write(m->value());
        }
        order_.resize(base);
        out_.push_back('}');
        return;
      }
    }
  }

 private:
  void separator() {
    if (options_.compact) {
      out_.push_back(',');
    } else {
      out_.append(", ");
    }
  }
  void string(std::string_view text) {
    if (options_.ascii_only) {
      append_ascii_string(out_, text);
    } else {
      append_canonical_string(out_, text);
    }
  }

  std::string& out_;
  const SortedJsonOptions& options_;
  std::vector<const Member*> order_;
};

}  // namespace

void append_canonical_string(std::string& out, std::string_view text) {
  // Most strings (keys, identifiers, words) need no escape: they are written
  // with one resize and one copy. The others are copied up to the first
  // escape the same way, then run by run.
  //
  // Performance notes: writing the canonical rows of a large tabular array
  // is mostly short strings, where the three appends per string cost more
  // than the scan (about a tenth of crushing 1 MB of API rows).
  const std::size_t plain = plain_prefix_length(text);
  const std::size_t at = out.size();
  // Makes room for the opening quote and the plain prefix, which are filled by direct writes. When
  // the whole text is plain, only the closing quote is appended after this.
  out.resize(at + plain + 1);
  char* dest = out.data() + at;
  dest[0] = '"';
  std::memcpy(dest + 1, text.data(), plain);
  const char* p = text.data() + plain;
  const char* const end = text.data() + text.size();
  // Each pass starts at a byte that needs an escape, because the run loop stops only at such a
  // byte or at the end.
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char e = kEscape[c];
    if (e == 'u') {
      const char esc[6] = {'\\', 'u', '0', '0', text::kLowerHexDigits[c >> 4],
                           text::kLowerHexDigits[c & 0xF]};
      out.append(esc, 6);
    } else {
      const char esc[2] = {'\\', e};
      out.append(esc, 2);
    }
    const char* run = p;
    while (p < end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
  }
  out.push_back('"');
}

std::size_t canonical_json_length(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      return 4;
    case Kind::kBool:
      return value.as_bool() ? 4 : 5;
    case Kind::kNumber:
      return value.text().size();
    case Kind::kString:
      return canonical_string_length(value.text());
    case Kind::kArray: {
      const std::span<const Value> items = value.items();
      // n items take n - 1 commas, so [1,"a"] counts 2 + 1 + 1 + 3 = 7.
      std::size_t length = 2 + (items.empty() ? 0 : items.size() - 1);
      for (const Value& item : items) length += canonical_json_length(item);
      return length;
    }
    case Kind::kObject: {
      const auto members = value.members();
      std::size_t length = 2 + (members.empty() ? 0 : members.size() - 1);
      for (const Member& m : members) length += canonical_string_length(m.key()) + 1 + canonical_json_length(m.value());
      return length;
    }
  }
  return 0;
}

void append_canonical_json(std::string& out, const Value& value) { append_value(out, value); }

void append_sorted_json(std::string& out, const Value& value, const SortedJsonOptions& options) {
  SortedWriter(out, options).write(value);
}

std::string to_sorted_json(const Value& value, const SortedJsonOptions& options) {
  std::string out;
  append_sorted_json(out, value, options);
  return out;
}

std::string to_canonical_json(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

// Strings are appended raw and unquoted, so the string None and null give the same text, as do the
// number 1 and the string 1.
void append_display_text(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      out += "None";
      return;
    case Kind::kBool:
      out += value.as_bool() ? "True" : "False";
      return;
    case Kind::kNumber:
    case Kind::kString:
      out += value.text();
      return;
    case Kind::kArray:
    case Kind::kObject:
      append_value(out, value);
      return;
  }
}

std::string to_display_text(const Value& value) {
  std::string out;
  append_display_text(out, value);
  return out;
}

std::string to_plain_text(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      return "__none__";
    case Kind::kBool:
      return value.as_bool() ? "true" : "false";
    case Kind::kNumber:
    case Kind::kString:
      return std::string(value.text());
    case Kind::kArray:
    case Kind::kObject:
      break;
  }
  return to_canonical_json(value);
}

// Nested values recurse through this function, so strings inside arrays and objects are quoted
// too. Keys get single quotes, and nothing is escaped in either.
void append_display_repr(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
    case Kind::kBool:
    case Kind::kNumber:
      append_display_text(out, value);
      return;
    case Kind::kString:
      out += '\'';
      out += value.text();
      out += '\'';
      return;
    case Kind::kArray: {
      out += '[';
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first) out += ", ";
        first = false;
        append_display_repr(out, item);
      }
      out += ']';
      return;
    }
    case Kind::kObject: {
      out += '{';
      bool first = true;
      for (const Member& member : value.members()) {
        if (!first) out += ", ";
        first = false;
        out += '\'';
        out += member.key();
        out += "': ";
        append_display_repr(out, member.value());
      }
      out += '}';
      return;
    }
  }
}

std::string to_display_repr(const Value& value) {
  std::string out;
  append_display_repr(out, value);
  return out;
}

std::string to_fingerprint_text(const Value& value) {
  return to_sorted_json(value, SortedJsonOptions{.sort_keys = true, .compact = false, .ascii_only = true});
}

// null gives None here, unlike the __none__ of to_plain_text. Booleans, numbers and strings take
// their plain text.
std::string to_row_key_text(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      return "None";
    case Kind::kBool:
    case Kind::kNumber:
    case Kind::kString:
      return to_plain_text(value);
    case Kind::kArray:
    case Kind::kObject:
      break;
  }
  return to_fingerprint_text(value);
}

}  // namespace pendrel::json
