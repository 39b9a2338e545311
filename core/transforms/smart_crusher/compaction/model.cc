/*
 * Gives enum values their rendered names and builds Cells, each holding one alternative of a
 * variant whose index kind() maps back to a Kind. Nested compactions and blobs are held through
 * unique_ptr, while scalars are either a pointer to an input value or an owned value. The
 * accessors take the alternative with get_if and rely on the caller having checked kind().
 * kind_name gives the strategy name of a compaction.
 */
#include "core/transforms/smart_crusher/compaction/model.h"

namespace pendrel::transforms::smart_crusher::compaction {

std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::kString: return "string";
    case ColumnType::kInt: return "int";
    case ColumnType::kFloat: return "float";
    case ColumnType::kBool: return "bool";
    case ColumnType::kNull: return "null";
    case ColumnType::kJson: return "json";
  }
  // Reached only for a value outside the listed enumerators; it falls back to "json".
  return "json";
}

std::string_view blob_kind_name(BlobKind kind) {
  switch (kind) {
    case BlobKind::kBase64: return "base64";
    case BlobKind::kHtml: return "html";
    case BlobKind::kString: return "string";
  }
  return "string";
}

// Stores only the address: no copy is made, so `value` must outlive the cell.
Cell Cell::viewing(const json::Value& value) noexcept {
  Cell cell;
  cell.content_.emplace<const json::Value*>(&value);
  return cell;
}

Cell Cell::owning(json::Value value) noexcept {
  Cell cell;
  cell.content_.emplace<json::Value>(std::move(value));
  return cell;
}

// NestedCompaction is only forward-declared where Cell's variant is declared, so the variant holds
// it through a unique_ptr; `source` keeps alive any parsed rows the compaction views.
Cell Cell::nested(Compaction compaction, json::Value source) {
  Cell cell;
  cell.content_.emplace<std::unique_ptr<NestedCompaction>>(
      std::make_unique<NestedCompaction>(NestedCompaction{std::move(source), std::move(compaction)}));
  return cell;
}

Cell Cell::blob(CcrBlob blob) {
  Cell cell;
  cell.content_.emplace<std::unique_ptr<CcrBlob>>(std::make_unique<CcrBlob>(std::move(blob)));
  return cell;
}

// Defined here, where NestedCompaction is complete, since unique_ptr's deleter needs the complete
// type to destroy it.
Cell::Cell(Cell&& other) noexcept = default;
Cell& Cell::operator=(Cell&& other) noexcept = default;
Cell::~Cell() = default;

// Index 0 is monostate (missing); 1 and 2, the viewed pointer and the owned value, both count as a
// scalar.
Cell::Kind Cell::kind() const noexcept {
  switch (content_.index()) {
    case 1:
    case 2: return Kind::kScalar;
    case 3: return Kind::kNested;
    case 4: return Kind::kCcrBlob;
    default: return Kind::kMissing;
  }
}

// Tries the viewed pointer first, and otherwise takes the owned value.
const json::Value& Cell::scalar() const noexcept {
  if (const auto* viewed = std::get_if<const json::Value*>(&content_)) return **viewed;
  return *std::get_if<json::Value>(&content_);
}

const Compaction& Cell::nested() const noexcept {
  return (*std::get_if<std::unique_ptr<NestedCompaction>>(&content_))->compaction;
}

const CcrBlob& Cell::blob() const noexcept { return **std::get_if<std::unique_ptr<CcrBlob>>(&content_); }

// Passthrough has no name, since its rows are left uncompacted.
std::optional<std::string_view> Compaction::kind_name() const noexcept {
  switch (kind()) {
    case Kind::kPassthrough: return std::nullopt;
    case Kind::kTable: return "table";
    case Kind::kBuckets: return "buckets";
    case Kind::kCcr: return "ccr";
  }
  return std::nullopt;
}

}  // namespace pendrel::transforms::smart_crusher::compaction
