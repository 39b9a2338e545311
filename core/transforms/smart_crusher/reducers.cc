/*
 * Shrinks one JSON array of numbers or of strings, or one object's members, to about k positions.
 * k comes from the adaptive sizer, called with kMinKeep and the configured ceiling. Each reducer
 * first marks positions that must stay: outliers, change points, error-keyword entries and small
 * members. It then adds a head and a tail share of k and fills the rest at an even stride.
 * Outliers and error entries raise the fill limit instead of using up k. Results carry the kept
 * positions ascending and a strategy text that sums up the counts.
 */
#include "core/transforms/smart_crusher/reducers.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <absl/container/flat_hash_set.h>

#include "core/common/number_format.h"
#include "core/common/to_count.h"
#include "core/json/writer.h"
#include "core/text/utf8.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/smart_crusher/json_number.h"
#include "core/transforms/smart_crusher/stats_math.h"
#include "core/transforms/smart_crusher/word_lists.h"

namespace pendrel::transforms::smart_crusher {

namespace {

// Rounds to the nearest integer, ties to even; negative or NaN gives 0.
std::size_t round_half_even_count(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 2.6 gives 3.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return to_count(whole);
}

std::optional<std::size_t> keep_ceiling(const SmartCrusherConfig& config) {
  // A configured 0 means no ceiling.
  if (config.max_items_after_crush == 0) return std::nullopt;
  return static_cast<std::size_t>(config.max_items_after_crush);
}

constexpr std::size_t kMinKeep = 3;
constexpr std::size_t kPassthroughMax = 8;
constexpr std::size_t kChangePointWindow = 5;
constexpr std::size_t kSmallEntryTokens = 12;

// A set of positions of one array, with its size.
class KeepSet {
 public:
  explicit KeepSet(std::size_t n) : kept_(n, false) {}
  // No bounds check here; positions must be below n.
  bool contains(std::size_t i) const { return kept_[i]; }
  void add(std::size_t i) {
    if (!kept_[i]) {
      kept_[i] = true;
      ++count_;
    }
  }
  std::size_t size() const { return count_; }
  std::vector<std::size_t> positions() const {
    std::vector<std::size_t> out;
    out.reserve(count_);
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i]) out.push_back(i);
    }
    return out;
  }

 private:
  std::vector<bool> kept_;
  std::size_t count_ = 0;
};

std::vector<std::size_t> all_positions(std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// The fill step: positions 0, step, 2*step, ... spread the `k - kept` places
// left over the array.
std::size_t fill_step(std::size_t n, std::size_t k, std::size_t kept) {
  // Called only when kept < k, so the divisor is at least 2. With n 100, k 20 and 10 kept, the
  // step is 99 / 11 = 9, visiting 0, 9, 18 and so on.
  return std::max<std::size_t>(1, (n - 1) / (k - kept + 1));
}

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

double mean_of(std::span<const double> values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  // An empty span would give 0/0; every caller here passes at least one value.
  return sum / static_cast<double>(values.size());
}

// Linear interpolation on an ascending list: s[lo] * (1 - f) + s[hi] * f at
// position (m - 1) * q.
double percentile(std::span<const double> sorted, double q) {
  // Needs a non-empty list. With 4 values and q 0.75, the position is 2.25, giving s[2] * 0.75 +
  // s[3] * 0.25.
  const double position = static_cast<double>(sorted.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(position));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(lo);
  return sorted[lo] * (1.0 - fraction) + sorted[hi] * fraction;
}

// The mean of the finite values among positions [from, to), or nothing.
std::optional<double> window_mean(std::span<const std::optional<double>> values, std::size_t from, std::size_t to) {
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (values[i]) {
      sum += *values[i];
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  // A sum that overflowed to infinity gives 0 instead.
  return finite_or_zero(sum / static_cast<double>(count));
}

}  // namespace

HeadTail head_tail_shares(std::size_t k, const SmartCrusherConfig& config) {
  const auto kd = static_cast<double>(k);
  // Each share is at least 1. With k 10 and a fraction of 0.25, 2.5 rounds to 2.
  return {std::max<std::size_t>(1, round_half_even_count(config.first_fraction * kd)),
          std::max<std::size_t>(1, round_half_even_count(config.last_fraction * kd))};
}

std::size_t reducer_keep_count(std::span<const std::string> texts, const SmartCrusherConfig& config, double bias) {
  return adaptive_keep_count(texts, bias, kMinKeep, keep_ceiling(config));
}

std::size_t reducer_keep_count(std::span<const std::string_view> texts, const SmartCrusherConfig& config,
                               double bias) {
  return adaptive_keep_count(texts, bias, kMinKeep, keep_ceiling(config));
}

std::size_t reducer_keep_count_bound(std::size_t item_count, const SmartCrusherConfig& config) {
  return adaptive_keep_count_bound(item_count, kMinKeep, keep_ceiling(config));
}

ArrayReduction reduce_number_array(std::span<const json::Value> numbers, const SmartCrusherConfig& config,
                                   double bias) {
  const std::size_t n = numbers.size();
  if (n <= kPassthroughMax) return {all_positions(n), "number:passthrough"};

  std::vector<std::optional<double>> values(n);
  std::vector<double> finite;
  std::vector<std::string_view> texts(n);
  for (std::size_t i = 0; i < n; ++i) {
    texts[i] = numbers[i].text();  // a number's canonical JSON is its text
    values[i] = finite_float(numbers[i]);
    if (values[i]) finite.push_back(*values[i]);
  }
  // Without any finite value there are no statistics, so every position stays.
  if (finite.empty()) return {all_positions(n), "number:no_finite"};

  const std::size_t k = std::min(reducer_keep_count(texts, config, bias), n);
  const HeadTail shares = head_tail_shares(k, config);
  const std::size_t head = std::min(shares.head, k);
  // Tail is clipped to what head leaves, so head + tail never exceeds k and n - tail stays in
  // range.
  const std::size_t tail = std::min(shares.tail, k - head);

  const std::size_t m = finite.size();
  const double raw_mean = mean_of(finite);
  // An overflowed mean becomes 0, both for the statistics and for the outlier test.
  const double mean = finite_or_zero(raw_mean);
  const double median_value = median(finite).value_or(0.0);
  double stddev = 0.0;
  if (m >= 2 && std::isfinite(raw_mean)) {
    double squares = 0.0;
    for (double v : finite) squares += (v - mean) * (v - mean);
    // Sample variance over m - 1. stddev stays 0 when there is a single finite value or an
    // infinite mean, which turns off both the outlier pass and the change-point pass.
    const double variance = squares / static_cast<double>(m - 1);
    if (std::isfinite(variance)) stddev = std::sqrt(variance);
  }
  std::vector<double> sorted = finite;
  std::sort(sorted.begin(), sorted.end());
  const double p25 = percentile(sorted, 0.25);
  const double p75 = percentile(sorted, 0.75);

  KeepSet keep(n);
  std::size_t outliers = 0;
  if (stddev > 0.0) {
    for (std::size_t i = 0; i < n; ++i) {
      // Non-finite positions are never outliers. Each outlier raises the fill limit below, so
      // outliers do not use up k.
      if (values[i] && std::fabs(*values[i] - mean) > config.variance_threshold * stddev) {
        keep.add(i);
        ++outliers;
      }
    }
  }
  std::size_t change_points = 0;
  if (config.preserve_change_points && n > 10 && stddev > 0.0) {
    // Compares the mean of the 5 values before i with the mean of the 5 from i on. i runs from 5
    // to n - 6, so with n 11 only i = 5 is tested. Change points do count against k.
    for (std::size_t i = kChangePointWindow; i + kChangePointWindow < n; ++i) {
      const auto before = window_mean(values, i - kChangePointWindow, i);
      const auto after = window_mean(values, i, i + kChangePointWindow);
      if (before && after && std::fabs(*after - *before) > config.variance_threshold * stddev) {
        keep.add(i);
        ++change_points;
      }
    }
  }
  for (std::size_t i = 0; i < head; ++i) keep.add(i);
  for (std::size_t i = n - tail; i < n; ++i) keep.add(i);
  if (keep.size() < k) {
    const std::size_t step = fill_step(n, k, keep.size());
    // Re-adding a kept position does not grow the set, so the loop may end before reaching k +
    // outliers.
    for (std::size_t i = 0; i < n && keep.size() < k + outliers; i += step) keep.add(i);
  }

  ArrayReduction out{keep.positions(), "number:adaptive("};
  std::string& s = out.strategy;
  s += std::to_string(n) + "->" + std::to_string(out.kept.size());
  // sorted is non-empty here, so its front and back are the finite minimum and maximum.
  s += ",min=" + format_plain(sorted.front()) + ",max=" + format_plain(sorted.back());
  s += ",mean=" + format_sig4(mean) + ",median=" + format_sig4(median_value) + ",stddev=" + format_sig4(stddev);
  s += ",p25=" + format_sig4(p25) + ",p75=" + format_sig4(p75);
  if (outliers > 0) s += ",outliers=" + std::to_string(outliers);
  if (change_points > 0) s += ",change_points=" + std::to_string(change_points);
  s += ')';
  return out;
}

ArrayReduction reduce_string_array(std::span<const json::Value> strings, const SmartCrusherConfig& config,
                                   double bias) {
  const std::size_t n = strings.size();
  if (n <= kPassthroughMax) return {all_positions(n), "string:passthrough"};

  std::vector<std::string_view> texts(n);
  for (std::size_t i = 0; i < n; ++i) texts[i] = strings[i].text();
  const std::size_t k = std::min(reducer_keep_count(texts, config, bias), n);
  const HeadTail shares = head_tail_shares(k, config);
  const std::size_t head = std::min(shares.head, k);
  const std::size_t tail = std::min(shares.tail, k - head);

  KeepSet keep(n);
  std::size_t errors = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (contains_error_keyword(texts[i])) {
      keep.add(i);
      ++errors;
    }
  }
  std::vector<double> lengths(n);
  // Lengths are counted in characters, not bytes.
  for (std::size_t i = 0; i < n; ++i) lengths[i] = static_cast<double>(text::char_count(texts[i]));
  const double mean = finite_or_zero(mean_of(lengths));
  std::size_t length_outliers = 0;
  double squares = 0.0;
  for (double len : lengths) squares += (len - mean) * (len - mean);
  // n is above 8 here, so n - 1 is never 0.
  const double variance = squares / static_cast<double>(n - 1);
  if (std::isfinite(variance) && variance > 0.0) {
    const double limit = std::sqrt(variance) * config.variance_threshold;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::fabs(lengths[i] - mean) > limit) {
        if (!keep.contains(i)) keep.add(i);
        // An entry already kept as an error is still counted here.
        ++length_outliers;
      }
    }
  }
  for (std::size_t i = 0; i < head; ++i) keep.add(i);
  for (std::size_t i = n - tail; i < n; ++i) keep.add(i);

  std::size_t duplicates = 0;
  if (keep.size() < k) {
    // Seeds the seen set with the texts already kept, so the fill skips any repeat of them.
    absl::flat_hash_set<std::string_view> seen;
    for (std::size_t i = 0; i < n; ++i) {
      if (keep.contains(i)) seen.insert(texts[i]);
    }
    const std::size_t step = fill_step(n, k, keep.size());
    // Errors and length outliers raise the limit, so they do not use up k.
    const std::size_t limit = k + errors + length_outliers;
    for (std::size_t i = 0; i < n && keep.size() < limit; i += step) {
      if (keep.contains(i)) continue;
      // A repeated text is skipped and counted as a duplicate, and the step still advances past
      // it.
      if (!seen.insert(texts[i]).second) {
        ++duplicates;
        continue;
      }
      keep.add(i);
    }
  }

  ArrayReduction out{keep.positions(), "string:adaptive("};
  out.strategy += std::to_string(n) + "->" + std::to_string(out.kept.size());
  if (duplicates > 0) out.strategy += ",dedup=" + std::to_string(duplicates);
  if (errors > 0) out.strategy += ",errors=" + std::to_string(errors);
  out.strategy += ')';
  return out;
}

ObjectReduction reduce_object(const json::Value& object, const SmartCrusherConfig& config, double bias) {
  const auto members = object.members();
  const std::size_t n = members.size();
  // A passthrough carries no reduced object.
  ObjectReduction passthrough{std::nullopt, "object:passthrough"};
  if (n <= kPassthroughMax) return passthrough;

  std::vector<std::string> value_texts(n);
  std::vector<std::size_t> tokens(n);
  std::size_t total_tokens = 0;
  for (std::size_t i = 0; i < n; ++i) {
    value_texts[i] = json::to_canonical_json(members[i].value());
    // Estimates tokens as a quarter of the value text plus 2 plus a quarter of the key. Key "name"
    // with value "alice" (7 bytes with its quotes) gives 1 + 2 + 1 = 4.
    tokens[i] = value_texts[i].size() / 4 + 2 + members[i].key().size() / 4;
    total_tokens += tokens[i];
  }
  // Objects with too few estimated tokens stay as they are.
  if (total_tokens < config.min_tokens_to_crush) return passthrough;

  std::vector<std::string> entry_texts(n);
  for (std::size_t i = 0; i < n; ++i) {
    entry_texts[i].reserve(members[i].key().size() + 2 + value_texts[i].size());
    entry_texts[i].append(members[i].key()).append(": ").append(value_texts[i]);
  }
  const std::size_t k = reducer_keep_count(entry_texts, config, bias);
  // When the sizer would keep every member, nothing is reduced.
  if (k >= n) return passthrough;

  KeepSet keep(n);
  std::size_t errors = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (contains_error_keyword(value_texts[i])) {
      keep.add(i);
      ++errors;
    }
    // Every entry of at most 12 estimated tokens stays whatever k is, and unlike errors it does
    // not raise the fill limit.
    if (tokens[i] <= kSmallEntryTokens) keep.add(i);
  }
  const HeadTail shares = head_tail_shares(k, config);
  for (std::size_t i = 0; i < std::min(shares.head, n); ++i) keep.add(i);
  // Both shares are clipped to n.
  for (std::size_t i = n - std::min(shares.tail, n); i < n; ++i) keep.add(i);
  if (keep.size() < k) {
    const std::size_t step = fill_step(n, k, keep.size());
    for (std::size_t i = 0; i < n && keep.size() < k + errors; i += step) keep.add(i);
  }

  json::Value reduced = json::Value::object();
  reduced.reserve(keep.size());
  // Kept members stay in their original order. If a key repeats, the later kept member replaces
  // the earlier one, so kept can be smaller than keep.size().
  for (std::size_t i : keep.positions()) reduced.insert_or_assign(members[i].key(), members[i].value());
  const std::size_t kept = reduced.size();
  return {std::move(reduced), "object:adaptive(" + std::to_string(n) + "->" + std::to_string(kept) + " keys)"};
}

}  // namespace pendrel::transforms::smart_crusher
