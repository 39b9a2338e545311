// Lossy reducers for what row analysis cannot take: arrays of plain numbers,
// arrays of plain strings and large single objects. Each asks the adaptive
// sizer how many elements to keep, keeps the head and the tail and whatever
// looks important (error texts, numeric outliers and level shifts, unusually
// long or short strings, small object entries), fills the rest of the budget
// with evenly spaced elements, and names what it did in a strategy text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/config.h"

namespace pendrel::transforms::smart_crusher {

// What an array reducer kept: positions into its input, ascending, and the
// strategy text.
struct ArrayReduction {
  std::vector<std::size_t> kept;
  std::string strategy;
};

// Head and tail shares of a keep count k: max(1, round(fraction * k)) each,
// rounded to nearest with ties to even, a negative product counting as 0.
// Callers cap them as their arrays need.
struct HeadTail {
  std::size_t head = 0;
  std::size_t tail = 0;
};
HeadTail head_tail_shares(std::size_t k, const SmartCrusherConfig& config);

// The sizer's keep count for `texts` with min_k 3 and the config's
// max_items_after_crush as ceiling (none when 0).
std::size_t reducer_keep_count(std::span<const std::string> texts, const SmartCrusherConfig& config, double bias);
std::size_t reducer_keep_count(std::span<const std::string_view> texts, const SmartCrusherConfig& config,
                               double bias);
// The largest count reducer_keep_count can return for `item_count` texts,
// known without reading them.
std::size_t reducer_keep_count_bound(std::size_t item_count, const SmartCrusherConfig& config);

// Reduces an array whose elements are all JSON numbers. Nine or more elements
// go to the sizer; head, tail, outliers (beyond variance_threshold standard
// deviations) and, with preserve_change_points, level shifts are kept, then
// evenly spaced fill. Strategy "number:passthrough" (8 or fewer),
// "number:no_finite" (no element reads as a finite float) or
// "number:adaptive(n->kept,min=..,max=..,mean=..,median=..,stddev=..,p25=..,p75=..[,outliers=..][,change_points=..])".
// Never fails.
ArrayReduction reduce_number_array(std::span<const json::Value> numbers, const SmartCrusherConfig& config,
                                   double bias);

// Reduces an array of strings: head, tail, strings carrying an error keyword
// and length outliers are kept, then evenly spaced fill that skips texts
// already kept. Strategy "string:passthrough" (8 or fewer) or
// "string:adaptive(n->kept[,dedup=..][,errors=..])". Elements that are not
// strings read as empty text. Never fails.
ArrayReduction reduce_string_array(std::span<const json::Value> strings, const SmartCrusherConfig& config,
                                   double bias);

// What the object reducer made of an object: nothing when it left the object
// alone ("object:passthrough"), else the object with a subset of its members
// in their order and "object:adaptive(n->kept keys)".
struct ObjectReduction {
  std::optional<json::Value> reduced;
  std::string strategy;
};

// Reduces an object of 9 or more members whose estimated token count reaches
// min_tokens_to_crush and whose sizer count is below its member count: keeps
// members whose value mentions an error, small members (12 tokens or fewer),
// the head and tail members, then evenly spaced fill. Never fails.
ObjectReduction reduce_object(const json::Value& object, const SmartCrusherConfig& config, double bias);

}  // namespace pendrel::transforms::smart_crusher
