// The JSON value model shared by every part of the core that reads or writes
// JSON.
//
// A Value is null, a boolean, a number, a string, an array or an object.
// Numbers are carried as their source text and never converted, so 1.50 stays
// 1.50 and large integers stay exact. Objects keep their members in insertion
// order and hold each key once; objects above kIndexedObjectSize members keep a
// hash index beside the members for lookups, smaller ones are scanned.
//
// Layout: a Value is 16 bytes. Strings and number texts of up to 14 bytes live
// inside the Value itself (most keys, numbers and enum-like strings); longer
// texts, array items and object members live in one heap block each. An empty
// array or object owns no block. A Value holds no pointer into itself, so
// containers move their items with memcpy when they grow.
//
// Recursion: copying, comparing and writing a value recurse once per level of
// nesting. The reader caps nesting at 127 levels; code that builds values by
// hand must keep them similarly shallow. Destruction never recurses more than
// a fixed number of levels, however deep the tree.
//
// Thread safety: a Value is a plain value type. Any number of threads may read
// one Value at once (lookups never modify the index); writes need exclusive
// access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace pendrel::json {

enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

class Member;

class Value {
 public:
  // Objects with more members than this keep a hash index for find().
  static constexpr std::size_t kIndexedObjectSize = 16;
  // Texts up to this many bytes are stored inside the Value.
  static constexpr std::size_t kInlineTextSize = 14;

  // null.
  Value() noexcept { set_null_raw(); }
  ~Value() {
    if (tag_ & kHeapBit) release();
  }
  Value(const Value& other);
  Value& operator=(const Value& other);
  Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    other.set_null_raw();
  }
  Value& operator=(Value&& other) noexcept;

  static Value null() noexcept { return Value(); }
  static Value boolean(bool b) noexcept;
  // A number from its JSON text ("-12", "1.50", "2e10"). Throws InternalFault
  // when `text` is not a JSON number: a caller building numbers must only
  // hand over valid number texts.
  static Value number(std::string_view text);
  // A number written in decimal.
  static Value integer(std::int64_t n);
  // A string. `text` must be UTF-8 (not checked here; the reader checks what
  // it reads).
  static Value string(std::string_view text);
  // An empty array / object; add to them with push_back / insert_or_assign.
  static Value array() noexcept;
  static Value object() noexcept;

  Kind kind() const noexcept { return static_cast<Kind>(tag_ & kKindMask); }
  bool is_null() const noexcept { return kind() == Kind::kNull; }
  bool is_bool() const noexcept { return kind() == Kind::kBool; }
  bool is_number() const noexcept { return kind() == Kind::kNumber; }
  bool is_string() const noexcept { return kind() == Kind::kString; }
  bool is_array() const noexcept { return kind() == Kind::kArray; }
  bool is_object() const noexcept { return kind() == Kind::kObject; }
  bool is_container() const noexcept { return is_array() || is_object(); }

  // The boolean; false for any other kind.
  bool as_bool() const noexcept { return is_bool() && raw_[0] != 0; }
  // The text of a number (as written) or the decoded text of a string; empty
  // for any other kind.
  std::string_view text() const noexcept {
    if (tag_ & kHeapBit) {
      if (!is_number() && !is_string()) return {};
      return heap_text();
    }
    return std::string_view(reinterpret_cast<const char*>(raw_), raw_[kLenByte]);
  }
  // The items of an array; empty for any other kind.
  std::span<const Value> items() const noexcept;
  std::span<Value> mutable_items() noexcept;
  // The members of an object in their order; empty for any other kind.
  std::span<const Member> members() const noexcept;
  std::span<Member> mutable_members() noexcept;
  // Number of items of an array or members of an object; 0 otherwise.
  std::size_t size() const noexcept;

  // The value stored under `key` in an object, or nullptr when the key is
  // absent or this is not an object.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;

  // Appends an item. Throws InternalFault when this is not an array.
  void push_back(Value item);
  // Reserves room for `n` items or members in an array or object.
  void reserve(std::size_t n);
  // Stores `value` under `key`: replaces the value in place when the key is
  // present (the member keeps its position), appends a member otherwise.
  // Returns the stored value. Throws InternalFault when this is not an object.
  Value& insert_or_assign(std::string_view key, Value value);

  // Structural equality: same kind; numbers by their text (1 differs from
  // 1.0); arrays item by item; objects as maps (same keys, equal values,
  // member order ignored).
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  friend class Member;
  friend class ValueBuilder;
  friend struct ValueAccess;

  static constexpr std::uint8_t kKindMask = 0x07;
  // Set when raw_ holds an owned heap pointer (long text, non-empty container).
  static constexpr std::uint8_t kHeapBit = 0x08;
  static constexpr std::size_t kLenByte = 14;

  void set_null_raw() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(Value)); }
  void* heap_ptr() const noexcept {
    void* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  void set_heap(Kind kind, void* p) noexcept {
    std::memset(raw_, 0, sizeof raw_);
    std::memcpy(raw_, &p, sizeof p);
    tag_ = static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | kHeapBit);
  }
  std::string_view heap_text() const noexcept;
  void set_text(Kind kind, std::string_view text);
  void release() noexcept;

  // Bytes 0..13: inline text, heap pointer or boolean; byte 14: inline text
  // length; byte 15 (tag_): kind and heap bit. Unused inline bytes are zero,
  // so two short texts are equal exactly when their 16 bytes are.
  alignas(8) unsigned char raw_[15];
  std::uint8_t tag_;
};

static_assert(sizeof(Value) == 16);

// One member of an object: a key and its value.
class Member {
 public:
  Member(const Member&) = default;
  // Members are not reassigned or reordered in place: an object's index and
  // the uniqueness of its keys depend on them. Replace values instead.
  Member& operator=(const Member&) = delete;

  std::string_view key() const noexcept { return key_.text(); }
  const Value& value() const noexcept { return value_; }
  Value& value() noexcept { return value_; }

 private:
  friend class Value;
  friend class ValueBuilder;
  friend struct ValueAccess;
  Value key_;  // always a string
  Value value_;
};

static_assert(sizeof(Member) == 32);

// True when `text` is a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number_text(std::string_view text) noexcept;

}  // namespace pendrel::json
