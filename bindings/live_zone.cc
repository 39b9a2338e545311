/*
 * Exposes one host function that runs the live-zone dispatcher over a request body and flattens
 * its variant result into a five-element tuple. The body arrives as bytes, auth_mode goes through
 * parse_auth_mode and defaults to "payg", and model defaults to empty. The function uses the
 * default lock policy, so the interpreter lock is held for the whole call.
 */
#include "bindings/live_zone.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "bindings/frame.h"
#include "core/transforms/live_zone/dispatcher.h"

namespace pendrel::py {
namespace {

// (body, modified, tokens saved, strategies, reason).
using LiveZoneTuple =
    std::tuple<RawBytes, bool, std::int64_t, std::vector<std::string>, std::optional<std::string>>;

const auto kCompressLiveZone = function(
    "compress_openai_responses_live_zone",
    "Compress every eligible tool output of a Responses-API request body.\n\n"
    "Returns (body, modified, tokens_saved, strategies, reason): the new body bytes when\n"
    "modified, else the input unchanged with the reason why.",
    params(arg<Bytes>("body"), arg<Text>("auth_mode", "payg"), arg<Text>("model", "")),
    [](std::string_view body, std::string_view auth_mode, std::string_view model) -> LiveZoneTuple {
      namespace lz = transforms::live_zone;
      lz::DispatchResult result = lz::dispatch(body, lz::parse_auth_mode(auth_mode), model);
      // The token count and the strategy names both come from the per-item outcomes, and the count
      // is widened to int64 for the host.
      auto summary = [&](RawBytes bytes, bool modified, const std::vector<lz::ItemOutcome>& outcomes,
                         std::optional<std::string> reason) -> LiveZoneTuple {
        std::vector<std::string> strategies;
        for (std::string_view name : lz::strategies_used(outcomes)) strategies.emplace_back(name);
        return {std::move(bytes), modified, static_cast<std::int64_t>(lz::tokens_saved(outcomes)),
                std::move(strategies), std::move(reason)};
      };
      // Only a Modified result returns new bytes. A Passthrough returns a copy of the input with
      // its reason, and any other alternative returns the input with no outcomes and the reason
      // "dispatch_error".
      if (auto* modified = std::get_if<lz::Modified>(&result)) {
        return summary(RawBytes{std::move(modified->body)}, true, modified->outcomes, std::nullopt);
      }
      if (auto* passthrough = std::get_if<lz::Passthrough>(&result)) {
        return summary(RawBytes{std::string(body)}, false, passthrough->outcomes,
                       std::string(lz::passthrough_reason(*passthrough)));
      }
      return summary(RawBytes{std::string(body)}, false, {}, std::string("dispatch_error"));
    });

}  // namespace

int add_compress_openai_responses_live_zone(PyObject* module) { return add_function<kCompressLiveZone>(module); }

}  // namespace pendrel::py
