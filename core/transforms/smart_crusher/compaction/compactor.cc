#include "core/transforms/smart_crusher/compaction/compactor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/ccr/hash.h"
#include "core/common/to_count.h"
#include "core/transforms/smart_crusher/compaction/classify.h"
#include "core/transforms/smart_crusher/compaction/column_typing.h"

namespace pendrel::transforms::smart_crusher::compaction {
namespace {

using json::Value;

// Rows are handled through pointers so that a bucket's rows can be passed on
// without copying them.
using RowList = std::span<const Value* const>;

// Largest share of the rows a discriminator's distinct values may reach.
constexpr double kMaxDiscriminatorValueShare = 0.7;

// For every key of the rows, the number of rows holding it; keys in
// ascending byte order.
struct KeyCensus {
  std::vector<std::string_view> keys;
  std::vector<std::size_t> row_counts;
  // Per row: true when the row has exactly the keys of the first row, in the
  // same order.
  std::vector<char> shaped_like_first;
};

bool same_keys_in_order(const Value& a, const Value& b) {
  const auto a_members = a.members();
  const auto b_members = b.members();
  if (a_members.size() != b_members.size()) return false;
  for (std::size_t i = 0; i < a_members.size(); ++i) {
    if (a_members[i].key() != b_members[i].key()) return false;
  }
  return true;
}

// Requires at least one row.
KeyCensus take_key_census(RowList rows) {
  absl::flat_hash_map<std::string_view, std::size_t> index_of_key;
  std::vector<std::string_view> keys;
  std::vector<std::size_t> row_counts;
  const auto key_indexes = [&](const Value& row, std::vector<std::size_t>& indexes) {
    indexes.clear();
    for (const json::Member& member : row.members()) {
      const auto [it, inserted] = index_of_key.try_emplace(member.key(), keys.size());
      if (inserted) {
        keys.push_back(member.key());
        row_counts.push_back(0);
      }
      indexes.push_back(it->second);
    }
  };
  // Rows of an array usually repeat the shape of the first row: such rows
  // reuse its key indexes without hashing, and the table later reads their
  // values by position.
  KeyCensus census;
  census.shaped_like_first.resize(rows.size());
  std::vector<std::size_t> first_indexes;
  std::vector<std::size_t> other_indexes;
  key_indexes(*rows.front(), first_indexes);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool like_first = r == 0 || same_keys_in_order(*rows[r], *rows.front());
    census.shaped_like_first[r] = like_first;
    if (!like_first) key_indexes(*rows[r], other_indexes);
    for (std::size_t index : like_first ? first_indexes : other_indexes) ++row_counts[index];
  }

  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  census.keys.reserve(order.size());
  census.row_counts.reserve(order.size());
  for (std::size_t i : order) {
    census.keys.push_back(keys[i]);
    census.row_counts.push_back(row_counts[i]);
  }
  return census;
}

// True when fewer than heterogeneous_core_ratio of the keys are core keys.
bool is_heterogeneous(const KeyCensus& census, std::size_t row_count, const CompactionConfig& config) {
  if (census.keys.empty()) return false;
  const std::size_t core_threshold =
      to_count(std::ceil(static_cast<double>(row_count) * config.core_field_fraction));
  const auto core = static_cast<std::size_t>(std::count_if(
      census.row_counts.begin(), census.row_counts.end(),
      [&](std::size_t count) { return count >= core_threshold; }));
  const double ratio = static_cast<double>(core) / static_cast<double>(census.keys.size());
  return ratio < config.heterogeneous_core_ratio;
}

// The number of distinct string values `key` holds across `rows`, or nothing
// when a row holds another kind of value or there are more than `limit`.
std::optional<std::size_t> distinct_string_values(RowList rows, std::string_view key, std::size_t limit) {
  absl::flat_hash_set<std::string_view> values;
  for (const Value* row : rows) {
    const Value* value = row->find(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    values.insert(value->text());
    if (values.size() > limit) return std::nullopt;
  }
  return values.size();
}

// The key to split heterogeneous rows on: present in every row, holding
// strings with min_buckets..max_buckets distinct values (and at most 0.7 of
// the row count); the one with most values, the first in byte order on a tie.
// Nothing when the rows are not heterogeneous or no key qualifies.
std::optional<std::string_view> find_discriminator(RowList rows, const KeyCensus& census,
                                                   const CompactionConfig& config) {
  if (!is_heterogeneous(census, rows.size(), config)) return std::nullopt;
  // One bucket would hold every row and split again the same way forever.
  const std::size_t min_buckets = std::max<std::size_t>(config.min_buckets, 2);
  const double row_count = static_cast<double>(rows.size());
  std::optional<std::string_view> best;
  std::size_t best_values = 0;
  for (std::size_t k = 0; k < census.keys.size(); ++k) {
    if (census.row_counts[k] != rows.size()) continue;
    const std::optional<std::size_t> values = distinct_string_values(rows, census.keys[k], config.max_buckets);
    if (!values || *values < min_buckets) continue;
    if (static_cast<double>(*values) / row_count > kMaxDiscriminatorValueShare) continue;
    if (*values > best_values) {
      best = census.keys[k];
      best_values = *values;
    }
  }
  return best;
}

// Where each column's key stands among the members of `row`; the member
// count for columns the row lacks.
std::vector<std::size_t> member_positions(const Value& row, const std::vector<Column>& columns) {
  absl::flat_hash_map<std::string_view, std::size_t> column_of_key;
  for (std::size_t c = 0; c < columns.size(); ++c) column_of_key.emplace(columns[c].name, c);
  const auto members = row.members();
  std::vector<std::size_t> positions(columns.size(), members.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (const auto it = column_of_key.find(members[m].key()); it != column_of_key.end()) positions[it->second] = m;
  }
  return positions;
}

// The value of member `position` of `row`, or null past its last member.
const Value* member_at(const Value& row, std::size_t position) {
  const auto members = row.members();
  return position < members.size() ? &members[position].value() : nullptr;
}

// The value under `key` in `row`, looked for first at member position
// `hint`.
//
// Performance notes: rows of an array nearly always repeat the keys of the
// first row in its order; the census marks those rows, and their values are
// read by position with no comparison at all (member_at). Other rows try the
// position the key has in the first row, then the object's own lookup.
// Looking every cell up with Value::find took an eighth of the time of
// compacting and rendering a uniform 10 MB array.
const Value* find_member(const Value& row, std::string_view key, std::size_t hint) {
  const auto members = row.members();
  if (hint < members.size() && members[hint].key() == key) return &members[hint].value();
  return row.find(key);
}

bool is_array_of_objects(const Value& value) {
  const auto items = value.items();
  return value.is_array() && items.size() >= 2 &&
         std::all_of(items.begin(), items.end(), [](const Value& item) { return item.is_object(); });
}

class Compactor {
 public:
  Compactor(const CompactionConfig& config, ccr::CcrStore* store) : config_(config), store_(store) {}

  // The compaction of `rows`, or nothing when they do not form one (too few
  // rows, or a row that is not an object).
  std::optional<Compaction> compact(RowList rows) const;

  // compact() of an array's items; Passthrough viewing them when they do not
  // compact.
  Compaction compact_items(std::span<const Value> items) const;

 private:
  // True when `rows` are enough rows (and at least one), all objects.
  bool can_tabulate(RowList rows) const {
    return !rows.empty() && rows.size() >= config_.min_rows &&
           std::all_of(rows.begin(), rows.end(), [](const Value* row) { return row->is_object(); });
  }

  // The table of one bucket's rows: compact()'s table, or when compact()
  // would not give one, a single column "value" of whole rows. Buckets the
  // rows would split into again are never built, since they would be
  // dropped: deciding costs one census, so splits within splits cannot
  // multiply the work (a chain of them made the work cubic in the rows).
  Table bucket_table(RowList rows) const;
  Buckets build_buckets(RowList rows, std::string_view discriminator) const;
  Table build_table(RowList rows, const KeyCensus& census) const;
  Cell make_cell(const Value& value) const;
  Cell make_blob_cell(std::string_view text, BlobKind kind) const;
  void flatten_uniform_objects(Table& table) const;
  bool flattens(const Table& table, std::size_t column, std::span<const json::Member>& inner) const;

  const CompactionConfig& config_;
  ccr::CcrStore* store_;
};

std::optional<Compaction> Compactor::compact(RowList rows) const {
  if (!can_tabulate(rows)) return std::nullopt;
  const KeyCensus census = take_key_census(rows);
  if (const std::optional<std::string_view> discriminator = find_discriminator(rows, census, config_)) {
    return Compaction(build_buckets(rows, *discriminator));
  }
  return Compaction(build_table(rows, census));
}

Table Compactor::bucket_table(RowList rows) const {
  if (can_tabulate(rows)) {
    const KeyCensus census = take_key_census(rows);
    if (!find_discriminator(rows, census, config_)) return build_table(rows, census);
  }
  // Rows that do not make a table (a single row, or rows that would split
  // again) are kept whole in one JSON column.
  Table table;
  table.columns.push_back(Column{"value", ColumnType::kJson, false});
  table.row_count = rows.size();
  table.total = rows.size();
  table.cells.reserve(rows.size());
  for (const Value* row : rows) table.cells.push_back(Cell::viewing(*row));
  return table;
}

Compaction Compactor::compact_items(std::span<const Value> items) const {
  // Checked before gathering pointers: most arrays of a document are not rows.
  if (items.size() >= config_.min_rows &&
      std::all_of(items.begin(), items.end(), [](const Value& item) { return item.is_object(); })) {
    std::vector<const Value*> rows;
    rows.reserve(items.size());
    for (const Value& item : items) rows.push_back(&item);
    if (std::optional<Compaction> compaction = compact(rows)) return std::move(*compaction);
  }
  return Compaction(Passthrough{items});
}

Buckets Compactor::build_buckets(RowList rows, std::string_view discriminator) const {
  std::vector<std::string_view> values;
  for (const Value* row : rows) values.push_back(row->find(discriminator)->text());
  std::vector<std::string_view> keys = values;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  absl::flat_hash_map<std::string_view, std::size_t> group_of_key;
  for (std::size_t g = 0; g < keys.size(); ++g) group_of_key.emplace(keys[g], g);
  std::vector<std::vector<const Value*>> groups(keys.size());
  for (std::size_t i = 0; i < rows.size(); ++i) groups[group_of_key.at(values[i])].push_back(rows[i]);

  Buckets buckets;
  buckets.discriminator = std::string(discriminator);
  buckets.total = rows.size();
  buckets.buckets.reserve(keys.size());
  for (std::size_t g = 0; g < keys.size(); ++g) {
    buckets.buckets.push_back(Bucket{std::string(keys[g]), bucket_table(groups[g])});
  }
  return buckets;
}

Table Compactor::build_table(RowList rows, const KeyCensus& census) const {
  std::vector<std::size_t> order(census.keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return census.row_counts[a] > census.row_counts[b];
  });

  Table table;
  table.row_count = rows.size();
  table.total = rows.size();
  table.columns.reserve(order.size());
  for (std::size_t k : order) table.columns.push_back(Column{std::string(census.keys[k]), ColumnType::kString, false});

  const std::size_t width = order.size();
  const std::vector<std::size_t> first_positions = member_positions(*rows.front(), table.columns);
  std::vector<ColumnTyping> typings(width);
  table.cells.reserve(rows.size() * width);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Value& row = *rows[r];
    const bool like_first = census.shaped_like_first[r];
    for (std::size_t c = 0; c < width; ++c) {
      const Value* value = like_first ? member_at(row, first_positions[c])
                                      : find_member(row, table.columns[c].name, first_positions[c]);
      if (value == nullptr) {
        typings[c].add_missing();
        table.cells.push_back(Cell::missing());
        continue;
      }
      typings[c].add_value(*value);
      table.cells.push_back(make_cell(*value));
    }
  }
  for (std::size_t c = 0; c < width; ++c) {
    table.columns[c].type = typings[c].type();
    table.columns[c].nullable = typings[c].nullable();
  }
  flatten_uniform_objects(table);
  return table;
}

Cell Compactor::make_cell(const Value& value) const {
  if (value.is_string()) {
    ValueClassification classified = classify_value(value, config_);
    if (classified.value_class == ValueClass::kReplacement) {
      Value& parsed = classified.replacement;
      if (!is_array_of_objects(parsed)) return Cell::owning(std::move(parsed));
      Compaction nested = compact_items(parsed.items());
      // The nested compaction views the parsed items; the cell keeps them.
      return Cell::nested(std::move(nested), std::move(parsed));
    }
    if (classified.value_class == ValueClass::kBlob) return make_blob_cell(value.text(), classified.blob_kind);
    return Cell::viewing(value);
  }
  if (is_array_of_objects(value)) return Cell::nested(compact_items(value.items()), Value());
  return Cell::viewing(value);
}

Cell Compactor::make_blob_cell(std::string_view text, BlobKind kind) const {
  std::string hash = ccr::compute_ccr_hash(text);
  if (store_ != nullptr) store_->put(hash, text);
  return Cell::blob(CcrBlob{std::move(hash), kind, text.size()});
}

// True when every present cell of `column` is a scalar object and they all
// have the same 1..max_flatten_inner_keys keys in the same order; `inner`
// then holds the members of the first one.
bool Compactor::flattens(const Table& table, std::size_t column, std::span<const json::Member>& inner) const {
  bool found = false;
  for (std::size_t r = 0; r < table.row_count; ++r) {
    const Cell& cell = table.row(r)[column];
    if (cell.is_missing()) continue;
    if (!cell.is_scalar() || !cell.scalar().is_object()) return false;
    const auto members = cell.scalar().members();
    if (!found) {
      if (members.empty() || members.size() > config_.max_flatten_inner_keys) return false;
      inner = members;
      found = true;
      continue;
    }
    if (members.size() != inner.size()) return false;
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (members[m].key() != inner[m].key()) return false;
    }
  }
  return found;
}

void Compactor::flatten_uniform_objects(Table& table) const {
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (table.columns[c].name.find('.') != std::string::npos) continue;
    std::span<const json::Member> inner;
    if (!flattens(table, c, inner)) continue;

    const std::size_t width = table.columns.size();
    const std::size_t inner_width = inner.size();
    std::vector<Column> inner_columns;
    inner_columns.reserve(inner_width);
    for (const json::Member& member : inner) {
      inner_columns.push_back(Column{table.columns[c].name + "." + std::string(member.key()), ColumnType::kString, false});
    }

    std::vector<Cell> cells;
    cells.reserve(table.row_count * (width - 1 + inner_width));
    std::vector<ColumnTyping> typings(inner_width);
    for (std::size_t r = 0; r < table.row_count; ++r) {
      Cell* row = table.cells.data() + r * width;
      for (std::size_t i = 0; i < c; ++i) cells.push_back(std::move(row[i]));
      Cell& object_cell = row[c];
      if (object_cell.is_missing()) {
        for (std::size_t m = 0; m < inner_width; ++m) {
          typings[m].add_missing();
          cells.push_back(Cell::missing());
        }
      } else if (Value* owned = object_cell.owned_scalar()) {
        // Parsed out of a string: the cell owns the object, so its members
        // move into the new cells.
        for (std::size_t m = 0; m < inner_width; ++m) {
          Value& inner_value = owned->mutable_members()[m].value();
          typings[m].add_value(inner_value);
          cells.push_back(Cell::owning(std::move(inner_value)));
        }
      } else {
        const auto members = object_cell.scalar().members();
        for (std::size_t m = 0; m < inner_width; ++m) {
          typings[m].add_value(members[m].value());
          cells.push_back(Cell::viewing(members[m].value()));
        }
      }
      for (std::size_t i = c + 1; i < width; ++i) cells.push_back(std::move(row[i]));
    }
    for (std::size_t m = 0; m < inner_width; ++m) {
      inner_columns[m].type = typings[m].type();
      inner_columns[m].nullable = typings[m].nullable();
    }
    table.cells = std::move(cells);
    table.columns.erase(table.columns.begin() + static_cast<std::ptrdiff_t>(c));
    table.columns.insert(table.columns.begin() + static_cast<std::ptrdiff_t>(c),
                         std::make_move_iterator(inner_columns.begin()), std::make_move_iterator(inner_columns.end()));
    c += inner_width - 1;  // the loop's step moves past the inserted columns
  }
}

}  // namespace

Compaction compact_rows(std::span<const json::Value> rows, const CompactionConfig& config,
                        ccr::CcrStore* store) {
  return Compactor(config, store).compact_items(rows);
}

}  // namespace pendrel::transforms::smart_crusher::compaction
