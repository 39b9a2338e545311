/*
 * Stores each Value in one of two ways: texts of up to 14 bytes live inside the Value itself,
 * while longer texts, arrays and objects each get one malloc'd block with a header in front of the
 * text, items or members. Containers grow with realloc and move their Values by memcpy; moving a
 * Value leaves null behind. Objects are searched by a linear scan until they grow past
 * kIndexedObjectSize members. After that they carry a separate calloc'd open-addressing index that
 * is kept at most half full. Destruction recurses only to a fixed depth and queues deeper
 * containers on a list. ValueBuilder's adopt functions move parsed items bitwise into new blocks
 * and drop repeated object keys.
 */
#include "core/json/value.h"

#include <absl/hash/hash.h>

#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/common/fault.h"
#include "core/json/value_builder.h"
#include "core/text/ascii.h"

namespace pendrel::json {

// Heap blocks. Each is one malloc'd block: a header followed by the text, the
// items or the members.
struct TextRep {
  // Byte count of the text that follows the header; no terminating null is stored.
  std::size_t size;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

struct ArrayRep {
  std::size_t size;
  std::size_t capacity;
  Value* items() { return reinterpret_cast<Value*>(this + 1); }
};

// Open-addressing index of a large object: each slot is 0 (empty) or
// (upper 32 bits of the key's hash << 32) | (member position + 1).
struct ObjectRep {
  std::size_t size;
  std::size_t capacity;
  std::uint64_t* index;  // nullptr while size <= kIndexedObjectSize
  // Slot count minus one; slot counts are powers of two of at least 64, so hash & index_mask picks
  // the start slot.
  std::size_t index_mask;
  Member* members() { return reinterpret_cast<Member*>(this + 1); }
};

// Headers that are multiples of 8 bytes keep the Values behind them 8-byte aligned, as Value's
// alignas(8) requires.
static_assert(sizeof(TextRep) % 8 == 0 && sizeof(ArrayRep) % 8 == 0 && sizeof(ObjectRep) % 8 == 0);

// Access to the private state for the helpers below.
struct ValueAccess {
  static std::uint8_t tag(const Value& v) { return v.tag_; }
  static bool on_heap(const Value& v) { return (v.tag_ & Value::kHeapBit) != 0; }
  static void* ptr(const Value& v) { return v.heap_ptr(); }
  static ArrayRep* array(const Value& v) { return static_cast<ArrayRep*>(v.heap_ptr()); }
  static ObjectRep* object(const Value& v) { return static_cast<ObjectRep*>(v.heap_ptr()); }
  static void set_heap(Value& v, Kind kind, void* p) { v.set_heap(kind, p); }
  static void forget(Value& v) { v.set_null_raw(); }
  static Value& key(Member& m) { return m.key_; }
  static const Value& key(const Member& m) { return m.key_; }
  // Equality of two texts of the same kind: short texts live inline with
  // zeroed padding, so their 16 bytes compare as two words.
  static bool same_text(const Value& a, const Value& b) {
    // A text of 14 bytes or fewer is always inline and a longer one always on the heap, so a tag
    // mismatch covers both a kind difference and a length class difference.
    if (a.tag_ != b.tag_) return false;
    if (!(a.tag_ & Value::kHeapBit)) return std::memcmp(&a, &b, sizeof(Value)) == 0;
    return a.heap_text() == b.heap_text();
  }
};

namespace {

// Turns allocation failure into std::bad_alloc, so callers never receive a null block.
void* checked_malloc(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// On failure realloc leaves the old block untouched, so the Value still owns it when bad_alloc
// propagates.
void* checked_realloc(void* old, std::size_t bytes) {
  void* p = std::realloc(old, bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

std::uint64_t hash_key(std::string_view key) { return absl::Hash<std::string_view>{}(key); }

ArrayRep* new_array_rep(std::size_t capacity) {
  auto* rep = static_cast<ArrayRep*>(checked_malloc(sizeof(ArrayRep) + capacity * sizeof(Value)));
  rep->size = 0;
  rep->capacity = capacity;
  return rep;
}

ObjectRep* new_object_rep(std::size_t capacity) {
  auto* rep =
      static_cast<ObjectRep*>(checked_malloc(sizeof(ObjectRep) + capacity * sizeof(Member)));
  rep->size = 0;
  rep->capacity = capacity;
  rep->index = nullptr;
  rep->index_mask = 0;
  return rep;
}

// ---- object index ----

std::uint64_t slot_of(std::uint64_t hash, std::size_t position) {
  // The position is stored plus one: member 0 becomes 1 in the low half, which keeps 0 free to
  // mean an empty slot.
  return (hash & 0xFFFFFFFF00000000ULL) | (static_cast<std::uint64_t>(position) + 1);
}

// Probes linearly from hash & mask to the next empty slot; this always ends because the index is
// kept at most half full.
void index_insert(ObjectRep* rep, std::uint64_t hash, std::size_t position) {
  std::size_t i = static_cast<std::size_t>(hash) & rep->index_mask;
  while (rep->index[i] != 0) i = (i + 1) & rep->index_mask;
  rep->index[i] = slot_of(hash, position);
}

// (Re)builds the index with room for `members` entries at half load.
void build_index(ObjectRep* rep, std::size_t members) {
  // Starts at 64 slots and doubles until members*2 fits; for example, 40 members give 128 slots
  // and a mask of 127.
  std::size_t slots = 64;
  while (slots < members * 2) slots *= 2;
  auto* index = static_cast<std::uint64_t*>(std::calloc(slots, sizeof(std::uint64_t)));
  if (index == nullptr) throw std::bad_alloc();
  // The new array is allocated before the old one is freed, so a failed calloc leaves the previous
  // index in place.
  std::free(rep->index);
  rep->index = index;
  rep->index_mask = slots - 1;
  Member* m = rep->members();
  // Re-inserts members 0..size-1; adopt_object sets size to 0 first, so it receives an empty index
  // and fills it itself.
  for (std::size_t i = 0; i < rep->size; ++i) index_insert(rep, hash_key(m[i].key()), i);
}

// Position of `key` among the members, or -1.
std::ptrdiff_t index_find(const ObjectRep* rep, std::string_view key, std::uint64_t hash) {
  const std::uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
  Member* m = const_cast<ObjectRep*>(rep)->members();
  for (std::size_t i = static_cast<std::size_t>(hash) & rep->index_mask;;
       i = (i + 1) & rep->index_mask) {
    const std::uint64_t slot = rep->index[i];
    // An empty slot ends the probe run, since slots are filled but never cleared.
    if (slot == 0) return -1;
    if ((slot & 0xFFFFFFFF00000000ULL) != tag) continue;
    const std::size_t pos = static_cast<std::size_t>(slot & 0xFFFFFFFFULL) - 1;
    if (m[pos].key() == key) return static_cast<std::ptrdiff_t>(pos);
  }
}

// Position of `key` among the first `count` members by scanning, or -1.
std::ptrdiff_t scan_find(const Member* m, std::size_t count, std::string_view key) {
  // Keys this short are stored inline, so each candidate is matched by a tag check and one 16-byte
  // memcmp against an inline probe.
  if (key.size() <= Value::kInlineTextSize) {
    // Compare whole 16-byte keys against an inline probe.
    const Value probe = Value::string(key);
    for (std::size_t i = 0; i < count; ++i) {
      if (ValueAccess::same_text(ValueAccess::key(m[i]), probe)) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (m[i].key() == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::ptrdiff_t object_find(const ObjectRep* rep, std::string_view key) {
  if (rep->index != nullptr) return index_find(rep, key, hash_key(key));
  return scan_find(const_cast<ObjectRep*>(rep)->members(), rep->size, key);
}

// ---- destruction ----

// Containers nested deeper than this below the value being destroyed are
// handed to an explicit list instead of recursing, so a tree of any depth is
// freed with bounded stack.
constexpr int kMaxReleaseDepth = 64;

void release_container(Kind kind, void* rep, int depth, std::vector<Value>& deferred);

// Long texts are freed directly. Containers are freed by recursion until depth reaches
// kMaxReleaseDepth; after that the child is moved onto deferred, which also nulls its slot, and
// release() frees it later.
void release_child(Value& v, int depth, std::vector<Value>& deferred) {
  if (!ValueAccess::on_heap(v)) return;
  const Kind kind = v.kind();
  if (kind == Kind::kNumber || kind == Kind::kString) {
    std::free(ValueAccess::ptr(v));
    return;
  }
  if (depth >= kMaxReleaseDepth) {
    deferred.push_back(std::move(v));
    return;
  }
  release_container(kind, ValueAccess::ptr(v), depth + 1, deferred);
}

// Frees every item, or every key and value, then the block itself; an object's index array is
// freed too and is null if the object was never indexed.
void release_container(Kind kind, void* p, int depth, std::vector<Value>& deferred) {
  if (kind == Kind::kArray) {
    auto* rep = static_cast<ArrayRep*>(p);
    Value* items = rep->items();
    for (std::size_t i = 0; i < rep->size; ++i) release_child(items[i], depth, deferred);
    std::free(rep);
    return;
  }
  auto* rep = static_cast<ObjectRep*>(p);
  Member* members = rep->members();
  for (std::size_t i = 0; i < rep->size; ++i) {
    release_child(ValueAccess::key(members[i]), depth, deferred);
    release_child(members[i].value(), depth, deferred);
  }
  std::free(rep->index);
  std::free(rep);
}

// ---- numbers ----

std::size_t skip_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && text::is_ascii_digit(s[i])) ++i;
  return i;
}

}  // namespace

// ---- Value ----

void Value::set_text(Kind kind, std::string_view text) {
  // Clears all 15 bytes first so unused inline bytes are zero, which same_text relies on: "id"
  // leaves bytes 2..13 zero and sets byte 14 to 2.
  std::memset(raw_, 0, sizeof raw_);
  if (text.size() <= kInlineTextSize) {
    if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
    raw_[kLenByte] = static_cast<unsigned char>(text.size());
    tag_ = static_cast<std::uint8_t>(kind);
    return;
  }
  auto* rep = static_cast<TextRep*>(checked_malloc(sizeof(TextRep) + text.size()));
  rep->size = text.size();
  std::memcpy(rep->data(), text.data(), text.size());
  set_heap(kind, rep);
}

std::string_view Value::heap_text() const noexcept {
  auto* rep = static_cast<TextRep*>(heap_ptr());
  return std::string_view(rep->data(), rep->size);
}

void Value::release() noexcept {
  const Kind k = kind();
  void* p = heap_ptr();
  set_null_raw();
  if (k == Kind::kNumber || k == Kind::kString) {
    std::free(p);
    return;
  }
  // Each deferred container is popped, nulled and released with depth reset to 0, which may push
  // its own deep children, so stack use stays bounded for any depth.
  std::vector<Value> deferred;
  release_container(k, p, 0, deferred);
  while (!deferred.empty()) {
    Value& last = deferred.back();
    const Kind lk = last.kind();
    void* lp = last.heap_ptr();
    last.set_null_raw();
    deferred.pop_back();
    release_container(lk, lp, 0, deferred);
  }
}

Value::Value(const Value& other) {
  if (!(other.tag_ & kHeapBit)) {
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    return;
  }
  // This Value starts as null because the final move-assignment swaps its bits into a temporary
  // that is then destroyed.
  set_null_raw();
  switch (other.kind()) {
    case Kind::kNumber:
    case Kind::kString:
      set_text(other.kind(), other.heap_text());
      return;
    case Kind::kArray: {
      const auto* src = ValueAccess::array(other);
      // The copy is built in a local whose size grows after each item, so if copying item i
      // throws, the local's destructor frees exactly the items already made.
      Value copy;
      copy.set_heap(Kind::kArray, new_array_rep(src->size));
      auto* rep = ValueAccess::array(copy);
      const Value* from = const_cast<ArrayRep*>(src)->items();
      for (std::size_t i = 0; i < src->size; ++i) {
        new (rep->items() + i) Value(from[i]);
        rep->size = i + 1;
      }
      *this = std::move(copy);
      return;
    }
    case Kind::kObject: {
      const auto* src = ValueAccess::object(other);
      Value copy;
      copy.set_heap(Kind::kObject, new_object_rep(src->size));
      auto* rep = ValueAccess::object(copy);
      const Member* from = const_cast<ObjectRep*>(src)->members();
      for (std::size_t i = 0; i < src->size; ++i) {
        Member* to = rep->members() + i;
        new (&to->key_) Value(from[i].key_);
        // The value slot is nulled and counted before the assignment, so a throwing copy leaves a
        // member that the destructor can still free.
        new (&to->value_) Value();
        rep->size = i + 1;
        to->value_ = from[i].value_;
      }
      // Keys are already unique, so the copy only needs an index when the source had one.
      if (src->index != nullptr) build_index(rep, rep->size);
      *this = std::move(copy);
      return;
    }
    default:
      return;
  }
}

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  Value copy(other);
  *this = std::move(copy);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // Take `other` first: it may live inside the tree this value owns.
  Value taken(std::move(other));
  unsigned char tmp[sizeof(Value)];
  std::memcpy(tmp, static_cast<void*>(this), sizeof(Value));
  std::memcpy(static_cast<void*>(this), &taken, sizeof(Value));
  std::memcpy(static_cast<void*>(&taken), tmp, sizeof(Value));
  return *this;  // `taken` now holds the old contents and frees them
}

Value Value::boolean(bool b) noexcept {
  Value v;
  v.raw_[0] = b ? 1 : 0;
  v.tag_ = static_cast<std::uint8_t>(Kind::kBool);
  return v;
}

Value Value::number(std::string_view text) {
  if (!is_number_text(text)) {
    throw InternalFault("not a JSON number: \"" + std::string(text.substr(0, 40)) + "\"");
  }
  Value v;
  v.set_text(Kind::kNumber, text);
  return v;
}

Value Value::integer(std::int64_t n) {
  // 24 bytes hold any int64 in decimal, which is at most 20 characters with the sign; -42, for
  // example, becomes the inline text "-42".
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  Value v;
  v.set_text(Kind::kNumber, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  return v;
}

Value Value::string(std::string_view text) {
  Value v;
  v.set_text(Kind::kString, text);
  return v;
}

Value Value::array() noexcept {
  Value v;
  v.tag_ = static_cast<std::uint8_t>(Kind::kArray);
  return v;
}

Value Value::object() noexcept {
  Value v;
  v.tag_ = static_cast<std::uint8_t>(Kind::kObject);
  return v;
}

std::span<const Value> Value::items() const noexcept {
  if (!is_array() || !(tag_ & kHeapBit)) return {};
  auto* rep = static_cast<ArrayRep*>(heap_ptr());
  return {rep->items(), rep->size};
}

std::span<Value> Value::mutable_items() noexcept {
  if (!is_array() || !(tag_ & kHeapBit)) return {};
  auto* rep = static_cast<ArrayRep*>(heap_ptr());
  return {rep->items(), rep->size};
}

std::span<const Member> Value::members() const noexcept {
  if (!is_object() || !(tag_ & kHeapBit)) return {};
  auto* rep = static_cast<ObjectRep*>(heap_ptr());
  return {rep->members(), rep->size};
}

std::span<Member> Value::mutable_members() noexcept {
  if (!is_object() || !(tag_ & kHeapBit)) return {};
  auto* rep = static_cast<ObjectRep*>(heap_ptr());
  return {rep->members(), rep->size};
}

std::size_t Value::size() const noexcept {
  if (!(tag_ & kHeapBit)) return 0;
  if (is_array()) return static_cast<ArrayRep*>(heap_ptr())->size;
  if (is_object()) return static_cast<ObjectRep*>(heap_ptr())->size;
  return 0;
}

const Value* Value::find(std::string_view key) const noexcept {
  if (!is_object() || !(tag_ & kHeapBit)) return nullptr;
  auto* rep = static_cast<ObjectRep*>(heap_ptr());
  const std::ptrdiff_t pos = object_find(rep, key);
  return pos < 0 ? nullptr : &rep->members()[pos].value_;
}

Value* Value::find(std::string_view key) noexcept {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

// Only grows: a request at or below the current capacity does nothing, n of 0 leaves the container
// without a block, and other kinds are ignored.
void Value::reserve(std::size_t n) {
  if (is_array()) {
    if (!(tag_ & kHeapBit)) {
      if (n > 0) set_heap(Kind::kArray, new_array_rep(n));
      return;
    }
    auto* rep = static_cast<ArrayRep*>(heap_ptr());
    if (n <= rep->capacity) return;
    rep = static_cast<ArrayRep*>(checked_realloc(rep, sizeof(ArrayRep) + n * sizeof(Value)));
    rep->capacity = n;
    set_heap(Kind::kArray, rep);
    return;
  }
  if (is_object()) {
    if (!(tag_ & kHeapBit)) {
      if (n > 0) set_heap(Kind::kObject, new_object_rep(n));
      return;
    }
    auto* rep = static_cast<ObjectRep*>(heap_ptr());
    if (n <= rep->capacity) return;
    // realloc may move the block, so the pointer is stored again; the index holds positions, not
    // addresses, so it stays valid.
    rep = static_cast<ObjectRep*>(checked_realloc(rep, sizeof(ObjectRep) + n * sizeof(Member)));
    rep->capacity = n;
    set_heap(Kind::kObject, rep);
  }
}

void Value::push_back(Value item) {
  if (!is_array()) throw InternalFault("json: push_back on a value that is not an array");
  const std::size_t size = this->size();
  const std::size_t capacity =
      (tag_ & kHeapBit) ? static_cast<ArrayRep*>(heap_ptr())->capacity : 0;
  // Capacity grows 4, 8, 16, ..., doubling so that appends cost amortized constant time.
  if (size == capacity) reserve(capacity < 4 ? 4 : capacity * 2);
  auto* rep = static_cast<ArrayRep*>(heap_ptr());
  // The item's bits move into the slot and the item is nulled, so its destructor frees nothing.
  std::memcpy(static_cast<void*>(rep->items() + size), &item, sizeof(Value));
  item.set_null_raw();
  rep->size = size + 1;
}

Value& Value::insert_or_assign(std::string_view key, Value value) {
  if (!is_object()) throw InternalFault("json: insert_or_assign on a value that is not an object");
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  // Copy the key before growing: `key` may view text inside this object.
  Value key_value = Value::string(key);
  const std::size_t size = this->size();
  const std::size_t capacity =
      (tag_ & kHeapBit) ? static_cast<ObjectRep*>(heap_ptr())->capacity : 0;
  if (size == capacity) reserve(capacity < 4 ? 4 : capacity * 2);
  auto* rep = static_cast<ObjectRep*>(heap_ptr());
  Member* m = rep->members() + size;
  std::memcpy(static_cast<void*>(&m->key_), &key_value, sizeof(Value));
  key_value.set_null_raw();
  std::memcpy(static_cast<void*>(&m->value_), &value, sizeof(Value));
  value.set_null_raw();
  rep->size = size + 1;
  // An indexed object either inserts one new slot or rebuilds once size*2 exceeds the slot count;
  // with 64 slots, the 33rd member triggers a rebuild to 128.
  if (rep->index != nullptr) {
    if (rep->size * 2 > rep->index_mask + 1) {
      build_index(rep, rep->size);
    } else {
      index_insert(rep, hash_key(m->key()), size);
    }
  } else if (rep->size > kIndexedObjectSize) {
    build_index(rep, rep->size);
  }
  return m->value_;
}

bool operator==(const Value& a, const Value& b) noexcept {
  const Kind kind = a.kind();
  if (kind != b.kind()) return false;
  switch (kind) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.as_bool() == b.as_bool();
    case Kind::kNumber:
    case Kind::kString:
      return ValueAccess::same_text(a, b);
    case Kind::kArray: {
      const auto x = a.items();
      const auto y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case Kind::kObject: {
      const auto x = a.members();
      const auto y = b.members();
      if (x.size() != y.size()) return false;
      // Keys are unique within each object, so equal sizes and every key of
      // `a` found in `b` with an equal value make the two equal.
      for (std::size_t i = 0; i < x.size(); ++i) {
        // When both objects hold the same key at the same position, the values are compared
        // directly; otherwise the key is looked up in b.
        const Value* other = ValueAccess::same_text(ValueAccess::key(x[i]), ValueAccess::key(y[i]))
                                 ? &y[i].value()
                                 : b.find(x[i].key());
        if (other == nullptr || !(x[i].value() == *other)) return false;
      }
      return true;
    }
  }
  return false;
}

// Reads the grammar once: an optional minus, then a single 0 or a run starting with 1-9, then an
// optional fraction and exponent, each needing a digit; it succeeds only at the end, so "01" and
// "1." fail.
bool is_number_text(std::string_view s) noexcept {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  if (s[i] == '0') {
    ++i;
  } else if (text::is_ascii_digit(s[i])) {  // '1' to '9' ('0' was taken above)
    i = skip_digits(s, i);
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    const std::size_t start = ++i;
    i = skip_digits(s, i);
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    i = skip_digits(s, i);
    if (i == start) return false;
  }
  return i == s.size();
}

// ---- ValueBuilder ----

Value ValueBuilder::adopt_array(Value* items, std::size_t n) {
  Value v = Value::array();
  if (n == 0) return v;
  ArrayRep* rep = new_array_rep(n);
  std::memcpy(static_cast<void*>(rep->items()), items, n * sizeof(Value));
  rep->size = n;
  v.set_heap(Kind::kArray, rep);
  return v;
}

Value ValueBuilder::adopt_object(Value* pairs, std::size_t n) {
  Value v = Value::object();
  if (n == 0) return v;
  ObjectRep* rep = new_object_rep(n);
  // A Member is a key Value followed by a value Value: the pairs are members.
  static_assert(sizeof(Member) == 2 * sizeof(Value));
  std::memcpy(static_cast<void*>(rep->members()), pairs, n * sizeof(Member));
  rep->size = n;
  v.set_heap(Kind::kObject, rep);
  Member* m = rep->members();
  // A large object builds its index while size is 0, so the index starts empty and each kept
  // member is inserted as it is placed.
  const bool indexed = n > Value::kIndexedObjectSize;
  if (indexed) {
    rep->size = 0;
    build_index(rep, n);
  }
  // Keep the first position of each key; a repeated key moves its value
  // there and drops out. Members past `kept` are relocated bitwise.
  std::size_t kept = 0;
  // With keys a, b, a, the third value moves into position 0, its key is destroyed and kept ends
  // at 2: a repeated key keeps the first position and the last value.
  for (std::size_t i = 0; i < n; ++i) {
    std::ptrdiff_t earlier;
    std::uint64_t hash = 0;
    if (indexed) {
      hash = hash_key(m[i].key());
      earlier = index_find(rep, m[i].key(), hash);
    } else {
      earlier = -1;
      for (std::size_t j = 0; j < kept; ++j) {
        if (ValueAccess::same_text(m[j].key_, m[i].key_)) {
          earlier = static_cast<std::ptrdiff_t>(j);
          break;
        }
      }
    }
    if (earlier >= 0) {
      m[earlier].value_ = std::move(m[i].value_);
      m[i].key_.~Value();
      continue;
    }
    // The memcpy target is always a slot that a dropped duplicate or an earlier move has already
    // vacated.
    if (kept != i) std::memcpy(static_cast<void*>(&m[kept]), &m[i], sizeof(Member));
    if (indexed) index_insert(rep, hash, kept);
    ++kept;
    rep->size = kept;
  }
  rep->size = kept;
  return v;
}

}  // namespace pendrel::json
