// The result of lossless compaction: rows as a typed table, as tables grouped
// by a discriminating key, or unchanged. Formatters render it as text.
//
// Borrowing: a Compaction views the rows it was built from (the Passthrough
// rows and the scalar cells that were copied straight from a row), so those
// rows must stay alive and unchanged while the Compaction is used. Values the
// compactor made itself (JSON parsed out of strings, the members of such
// objects) are owned by their cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value.h"

namespace pendrel::transforms::smart_crusher::compaction {

// The type of a column. Inference never yields kNull; formatters accept it.
enum class ColumnType : std::uint8_t { kString, kInt, kFloat, kBool, kNull, kJson };

// "string", "int", "float", "bool", "null", "json".
std::string_view column_type_name(ColumnType type);

struct Column {
  std::string name;
  ColumnType type = ColumnType::kString;
  bool nullable = false;
};

// What a long opaque string looks like.
enum class BlobKind : std::uint8_t { kBase64, kHtml, kString };

// "base64", "html", "string".
std::string_view blob_kind_name(BlobKind kind);

// A long opaque string kept only in the CCR store: its hash (12 lowercase hex
// characters), kind and original byte length.
struct CcrBlob {
  std::string hash;
  BlobKind kind = BlobKind::kString;
  std::uint64_t size = 0;
};

class Compaction;
struct NestedCompaction;

// One cell of a table: a scalar JSON value (any JSON value, objects and arrays
// included), a missing key (distinct from a JSON null), a nested compaction of
// an array of objects found in the cell, or a blob moved to the store.
// Move-only.
class Cell {
 public:
  enum class Kind : std::uint8_t { kMissing, kScalar, kNested, kCcrBlob };

  // The row has no such key.
  static Cell missing() noexcept { return Cell(); }
  // A scalar that views `value`, which must outlive the cell.
  static Cell viewing(const json::Value& value) noexcept;
  // A scalar that owns `value`.
  static Cell owning(json::Value value) noexcept;
  // A nested compaction. `source` owns the rows the compaction views when
  // they were parsed out of a string; pass null when they belong to the
  // input rows.
  static Cell nested(Compaction compaction, json::Value source);
  static Cell blob(CcrBlob blob);

  Cell(Cell&& other) noexcept;
  Cell& operator=(Cell&& other) noexcept;
  ~Cell();

  Kind kind() const noexcept;
  bool is_missing() const noexcept { return kind() == Kind::kMissing; }
  bool is_scalar() const noexcept { return kind() == Kind::kScalar; }

  // The scalar value. Requires kind() == kScalar.
  const json::Value& scalar() const noexcept;
  // The nested compaction. Requires kind() == kNested.
  const Compaction& nested() const noexcept;
  // The blob. Requires kind() == kCcrBlob.
  const CcrBlob& blob() const noexcept;

  // The scalar when the cell owns it (its members may be moved out), or null
  // when the cell views its scalar or holds no scalar.
  json::Value* owned_scalar() noexcept { return std::get_if<json::Value>(&content_); }

 private:
  Cell() noexcept = default;
  // Alternatives in order: missing, viewed scalar, owned scalar, nested, blob.
  std::variant<std::monostate, const json::Value*, json::Value,
               std::unique_ptr<NestedCompaction>, std::unique_ptr<CcrBlob>>
      content_;
};

// Rows as columns: one row per input row, each with one cell per column in
// column order.
struct Table {
  std::vector<Column> columns;
  std::size_t row_count = 0;
  std::uint64_t total = 0;  // rows the table stands for (equal to row_count)
  std::vector<Cell> cells;  // row-major: row_count * columns.size() cells

  // The cells of row `i` in column order. Requires i < row_count.
  std::span<const Cell> row(std::size_t i) const noexcept {
    return std::span<const Cell>(cells).subspan(i * columns.size(), columns.size());
  }
};

// The rows whose discriminator holds `key`, as a table.
struct Bucket {
  std::string key;
  Table table;
};

// Rows grouped by the string value of one key, buckets in ascending byte
// order of that value.
struct Buckets {
  std::string discriminator;
  std::vector<Bucket> buckets;
  std::uint64_t total = 0;  // input row count
};

// The input rows unchanged: no compaction.
struct Passthrough {
  std::span<const json::Value> rows;  // views the input
};

// One of: Passthrough, Table, Buckets, or a whole content kept only in the
// store (a CcrBlob; the compactor never makes one, formatters render it).
class Compaction {
 public:
  enum class Kind : std::uint8_t { kPassthrough, kTable, kBuckets, kCcr };

  Compaction(Passthrough passthrough) : value_(std::move(passthrough)) {}
  Compaction(Table table) : value_(std::move(table)) {}
  Compaction(Buckets buckets) : value_(std::move(buckets)) {}
  Compaction(CcrBlob stored) : value_(std::move(stored)) {}

  Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  bool is_passthrough() const noexcept { return kind() == Kind::kPassthrough; }

  // "table", "buckets" or "ccr", as used in strategy texts; nothing for
  // Passthrough.
  std::optional<std::string_view> kind_name() const noexcept;

  // The variant's content. Each requires the matching kind().
  const Passthrough& passthrough() const noexcept { return *std::get_if<Passthrough>(&value_); }
  const Table& table() const noexcept { return *std::get_if<Table>(&value_); }
  const Buckets& buckets() const noexcept { return *std::get_if<Buckets>(&value_); }
  const CcrBlob& ccr() const noexcept { return *std::get_if<CcrBlob>(&value_); }
  Table& table() noexcept { return *std::get_if<Table>(&value_); }

 private:
  std::variant<Passthrough, Table, Buckets, CcrBlob> value_;
};

// A nested compaction and the parsed value whose rows it views (null when
// its rows belong to the input).
struct NestedCompaction {
  json::Value source;
  Compaction compaction;
};

}  // namespace pendrel::transforms::smart_crusher::compaction
