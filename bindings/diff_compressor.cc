/*
 * Declares the diff compressor's four host classes as constant data and registers each one with
 * add_class. DiffCompressor is built from an optional config object and falls back to a default
 * DiffCompressorConfig when none is passed. Its two methods take the diff and an optional
 * question, release the interpreter lock while the core compress runs on copies of both, and
 * return either the result alone or the result paired with its stats record. The result and stats
 * classes have no constructor, so host code only gets them from those methods.
 */
#include "bindings/diff_compressor.h"

#include "bindings/config_class.h"
#include "core/text/utf8.h"
#include "core/transforms/diff_compressor/diff_compressor.h"

namespace pendrel::py {

using transforms::diff_compressor::DiffCompression;
using transforms::diff_compressor::DiffCompressionResult;
using transforms::diff_compressor::DiffCompressor;
using transforms::diff_compressor::DiffCompressorConfig;
using transforms::diff_compressor::DiffCompressorStats;

// Marks the result type as bound to a host class. The stats type below gets the same mark, and
// these are the two types the compressor methods hand back.
template <>
struct BoundClass<DiffCompressionResult> : std::true_type {};
template <>
struct BoundClass<DiffCompressorStats> : std::true_type {};

namespace {

using C = DiffCompressorConfig;
// All eight settings are readable and all carry in_repr, so each appears in the repr. The field
// names given here are the keyword names the host uses.
const auto kConfigClass = config_class<C>(
    "DiffCompressorConfig", "Settings of the diff compressor. Every field is a keyword with its default.",
    readable_fields,
    field("max_context_lines", &C::max_context_lines, in_repr),
    field("max_hunks_per_file", &C::max_hunks_per_file, in_repr),
    field("max_files", &C::max_files, in_repr),
    field("always_keep_additions", &C::always_keep_additions, in_repr),
    field("always_keep_deletions", &C::always_keep_deletions, in_repr),
    field("enable_ccr", &C::enable_ccr, in_repr),
    field("min_lines_for_ccr", &C::min_lines_for_ccr, in_repr),
    field("min_compression_ratio_for_ccr", &C::min_compression_ratio_for_ccr, in_repr));

using R = DiffCompressionResult;
// Final and without a constructor, so host code can neither subclass it nor build it. The two
// methods only call into the core result, so their formulas live there.
const auto kResultClass = class_decl<R>(
    "DiffCompressionResult", "What DiffCompressor.compress returns. Read-only.", kFinal, NoConstructor{},
    properties(property<R>("compressed", &R::compressed), property<R>("original_line_count", &R::original_line_count),
               property<R>("compressed_line_count", &R::compressed_line_count),
               property<R>("files_affected", &R::files_affected), property<R>("additions", &R::additions),
               property<R>("deletions", &R::deletions), property<R>("hunks_kept", &R::hunks_kept),
               property<R>("hunks_removed", &R::hunks_removed), property<R>("cache_key", &R::cache_key)),
    methods(method("DiffCompressionResult", "compression_ratio",
                   "compressed_line_count / original_line_count; 1.0 when there were no input lines.", params(),
                   [](const R& self) { return self.compression_ratio(); }),
            method("DiffCompressionResult", "tokens_saved_estimate", "About ten tokens per removed line.", params(),
                   [](const R& self) { return self.tokens_saved_estimate(); })),
    [](const R& r) {
      // The compressed text is shown only as its text::char_count, so a large diff does not flood
      // the repr: a 900-character output prints as compressed=<900 chars>. The cache key, when
      // present, goes between the quotes as is, with no escaping.
      return "DiffCompressionResult(compressed=<" + std::to_string(text::char_count(r.compressed)) +
             " chars>, original_line_count=" + std::to_string(r.original_line_count) +
             ", compressed_line_count=" + std::to_string(r.compressed_line_count) +
             ", files_affected=" + std::to_string(r.files_affected) + ", additions=" + std::to_string(r.additions) +
             ", deletions=" + std::to_string(r.deletions) + ", hunks_kept=" + std::to_string(r.hunks_kept) +
             ", hunks_removed=" + std::to_string(r.hunks_removed) +
             ", cache_key=" + (r.cache_key ? "Some(\"" + *r.cache_key + "\")" : std::string("None")) + ")";
    });

using S = DiffCompressorStats;
// Exposes 21 read-only fields and nothing else. Its compression_ratio is a stored field copied
// from the core record, not the computed compression_ratio method of the result class.
const auto kStatsClass = class_decl<S>(
    "DiffCompressorStats", "Detailed statistics of one diff compression. Read-only.", kFinal, NoConstructor{},
    properties(property<S>("files_dropped", &S::files_dropped),
               property<S>("file_mode_normalizations", &S::file_mode_normalizations),
               property<S>("binary_files_simplified", &S::binary_files_simplified),
               property<S>("parse_warnings", &S::parse_warnings),
               property<S>("ccr_skipped_reason", &S::ccr_skipped_reason), property<S>("input_lines", &S::input_lines),
               property<S>("output_lines", &S::output_lines), property<S>("compression_ratio", &S::compression_ratio),
               property<S>("files_total", &S::files_total), property<S>("files_kept", &S::files_kept),
               property<S>("hunks_total", &S::hunks_total), property<S>("hunks_kept", &S::hunks_kept),
               property<S>("hunks_dropped", &S::hunks_dropped),
               property<S>("hunks_dropped_per_file", &S::hunks_dropped_per_file),
               property<S>("context_lines_input", &S::context_lines_input),
               property<S>("context_lines_kept", &S::context_lines_kept),
               property<S>("context_lines_trimmed", &S::context_lines_trimmed),
               property<S>("largest_hunk_kept_lines", &S::largest_hunk_kept_lines),
               property<S>("largest_hunk_dropped_lines", &S::largest_hunk_dropped_lines),
               property<S>("processing_duration_us", &S::processing_duration_us),
               property<S>("cache_key_emitted", &S::cache_key_emitted)),
    no_methods(), no_repr());

// No properties are exposed, so the settings a compressor was built with cannot be read back from
// it.
const auto kCompressorClass = class_decl<DiffCompressor>(
    "DiffCompressor", "Cuts version-control diffs to their important files and hunks.", kFinal,
    constructor<DiffCompressor>("DiffCompressor",
                                params(arg<OptionalConfig<kConfigClass>>("config", DiffCompressorConfig{})),
                                [](const DiffCompressorConfig& config) { return DiffCompressor(config); }),
    no_properties(),
    methods(method(
                "DiffCompressor", "compress",
                "Compress a diff; `context` is the question it serves. When cache_key is set, keep the\n"
                "original under it yourself: nothing is stored here.",
                params(arg<Text>("content"), arg<Text>("context", "")),
                [](const DiffCompressor& self, std::string_view content, std::string_view context) {
                  // Lock::kRelease makes the frame copy content and context into owned strings
                  // before it drops the lock, so these views point at those copies. Here the stats
                  // are discarded and only the result is moved out; both methods pass nullptr as
                  // the third argument.
                  return std::move(self.compress(content, context, nullptr).result);
                },
                Lock::kRelease),
            method(
                "DiffCompressor", "compress_with_stats", "Like compress, and also return the statistics record.",
                params(arg<Text>("content"), arg<Text>("context", "")),
                [](const DiffCompressor& self, std::string_view content, std::string_view context) {
                  DiffCompression out = self.compress(content, context, nullptr);
                  // Both parts are moved out of the local DiffCompression rather than copied, and
                  // they are returned in the order result, then stats.
                  return std::make_pair(std::move(out.result), std::move(out.stats));
                },
                Lock::kRelease)),
    no_repr());

}  // namespace

// Each returns add_class's status unchanged: 0, or -1 with an exception set, which makes module
// initialisation fail.
int add_diff_compressor_config(PyObject* module) { return add_class<kConfigClass>(module); }
int add_diff_compression_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_diff_compressor_stats(PyObject* module) { return add_class<kStatsClass>(module); }
int add_diff_compressor(PyObject* module) { return add_class<kCompressorClass>(module); }

}  // namespace pendrel::py
