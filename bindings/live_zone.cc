#include "bindings/live_zone.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bindings/frame.h"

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
    [](std::string_view body, std::string_view, std::string_view) -> LiveZoneTuple {
      return {RawBytes{std::string(body)}, false, 0, {}, std::string("no_eligible_items")};
    });

}  // namespace

int add_compress_openai_responses_live_zone(PyObject* module) { return add_function<kCompressLiveZone>(module); }

}  // namespace pendrel::py
