/*
 * Exposes the prose compressor to the host as three classes: a settings class taken as keywords, a
 * read-only result class, and the compressor itself. A TextCrusherConfig object from the host is
 * passed to the TextCrusher constructor, which builds a TextCrusher from it. compress then runs on
 * that object and returns a TextCrusherResult, whose fields the host reads as properties. Each
 * add_ entry point registers one class descriptor.
 */
#include "bindings/text_crusher.h"

#include <optional>

#include "bindings/config_class.h"
#include "core/transforms/text_crusher/text_crusher.h"

namespace pendrel::py {

using transforms::text_crusher::TextCrusher;
using transforms::text_crusher::TextCrusherConfig;
using transforms::text_crusher::TextCrusherResult;

// Marked true in BoundClass, TextCrusherResult is the type compress hands back; kResultClass below
// declares it final and without a constructor.
template <>
struct BoundClass<TextCrusherResult> : std::true_type {};

namespace {

using C = TextCrusherConfig;
// Each field is a member pointer into TextCrusherConfig, so a host keyword maps onto that member
// by the name given here.
const auto kConfigClass = config_class<C>(
    "TextCrusherConfig", "Settings of the text crusher. Every field is a keyword with its default.",
    readable_fields,
    field("target_ratio", &C::target_ratio),
    field("w_recency", &C::w_recency),
    field("w_relevance", &C::w_relevance),
    field("w_salience", &C::w_salience),
    field("min_segment_chars", &C::min_segment_chars),
    field("near_dup_threshold", &C::near_dup_threshold),
    field("min_segments_for_crush", &C::min_segments_for_crush));

using R = TextCrusherResult;
const auto kResultClass = class_decl<R>(
    "TextCrusherResult", "What TextCrusher.compress returns. Read-only.", kFinal, NoConstructor{},
    properties(property<R>("compressed", &R::compressed),
               property<R>("original_tokens", &R::original_tokens),
               property<R>("compressed_tokens", &R::compressed_tokens),
               property<R>("compression_ratio", &R::compression_ratio),
               property<R>("kept_segments", &R::kept_segments),
               property<R>("total_segments", &R::total_segments)),
    no_methods(), no_repr());

// config defaults to a value-initialized TextCrusherConfig{}, so omitting it gives the core
// defaults. In compress, context defaults to empty and target_ratio to nullopt, which the
// docstring says leaves the configured ratio in force.
const auto kCompressorClass = class_decl<TextCrusher>(
    "TextCrusher", "Shortens prose to its best whole sentences.", kFinal,
    constructor<TextCrusher>("TextCrusher",
                             params(arg<OptionalConfig<kConfigClass>>("config", TextCrusherConfig{})),
                             [](const TextCrusherConfig& config) { return TextCrusher(config); }),
    no_properties(),
    methods(method(
        "TextCrusher", "compress",
        "Keep the best sentences of `content`, scored against `context`, in input order, one per line.\n"
        "`target_ratio` (held to 0.05..1.0) overrides the configured share of bytes to keep.",
        params(arg<Text>("content"), arg<Text>("context", ""), arg<OptionalFloat>("target_ratio", std::nullopt)),
        [](const TextCrusher& self, std::string_view content, std::string_view context,
           std::optional<double> target_ratio) { return self.compress(content, context, target_ratio); },
        Lock::kRelease)),
    no_repr());

}  // namespace

int add_text_crusher_config(PyObject* module) { return add_class<kConfigClass>(module); }
int add_text_crusher_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_text_crusher(PyObject* module) { return add_class<kCompressorClass>(module); }

}  // namespace pendrel::py
