// Test-only module: exercises the shared call frame, the class machinery and
// the logging bridge through declarations of the same kind the real module
// uses, and shows the configuration records the core receives. Not
// installed; the Python tests load it from the test build.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bindings/classes.h"
#include "bindings/config_class.h"
#include "bindings/diff_compressor.h"
#include "bindings/frame.h"
#include "bindings/log_compressor.h"
#include "bindings/logging_bridge.h"
#include "bindings/search_compressor.h"
#include "bindings/smart_crusher.h"
#include "bindings/text_crusher.h"
#include "core/common/fault.h"
#include "core/log/log.h"
#include "core/transforms/diff_compressor/diff_compressor.h"
#include "core/transforms/log_compressor/log_compressor.h"
#include "core/transforms/search_compressor/search_compressor.h"
#include "core/transforms/smart_crusher/config.h"
#include "core/transforms/text_crusher/text_crusher.h"

namespace pendrel::py {
namespace {

// Defaults a Probe gets when Python passes no config: limit 3, ratio 0.5, strict true and an empty
// names list. The constructor's `config` argument defaults to a value-initialized ProbeConfig, so
// these member initializers are the defaults Python sees.
struct ProbeConfig {
  std::uint64_t limit = 3;
  double ratio = 0.5;
  bool strict = true;
  std::vector<std::string> names;
};

// The record Probe.run returns. `fields` is an ordered list of pairs rather than a map, so
// repeated keys and insertion order both survive until the property below converts them.
struct ProbeResult {
  std::string text;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Holds nothing but its configuration, so run's output depends only on that config and on run's
// own arguments.
struct Probe {
  ProbeConfig config;
};

}  // namespace

// These specializations sit outside the unnamed namespace because an explicit specialization has
// to be declared in the namespace of the primary template, pendrel::py, and the unnamed namespace
// does not enclose it.
template <>
struct BoundClass<ProbeResult> : std::true_type {};
template <>
struct BoundClass<Probe> : std::true_type {};

namespace {

// Declares the Python ProbeConfig class. Only limit and strict carry in_repr; ratio and names are
// declared without it.
const auto kProbeConfig = config_class<ProbeConfig>(
    "ProbeConfig", "Settings of the probe.",
    readable_fields,
    field("limit", &ProbeConfig::limit, in_repr),
    field("ratio", &ProbeConfig::ratio),
    field("strict", &ProbeConfig::strict, in_repr),
    field("names", &ProbeConfig::names));

// Declared final and with NoConstructor, so Python code here obtains ProbeResult objects through
// Probe.run rather than by calling the class.
const auto kProbeResult = class_decl<ProbeResult>(
    "ProbeResult", "A result record.", kFinal, NoConstructor{},
    properties(property<ProbeResult>("text", &ProbeResult::text),
               property<ProbeResult>("fields",
                                     [](const ProbeResult& r) {
                                       // Each access builds a fresh Dict by copying the pairs in
                                       // order; a duplicated key is emplaced twice. For example,
                                       // fields {("scale", "none")} yields a Dict with one item.
                                       Dict<std::string> d;
                                       for (const auto& [k, v] : r.fields) d.items.emplace_back(k, v);
                                       return d;
                                     })),
    no_methods(), no_repr());

// Probe is built from an optional ProbeConfig; an omitted or None config falls back to
// ProbeConfig{}, so Probe() has limit 3 and strict true.
const auto kProbe = class_decl<Probe>(
    "Probe", "A probe compressor.", kFinal,
    constructor<Probe>("Probe", params(arg<OptionalConfig<kProbeConfig>>("config", ProbeConfig{})),
                       [](ProbeConfig config) { return Probe{std::move(config)}; }),
    no_properties(),
    methods(method("Probe", "run", "Repeat the text `limit` times.",
                   params(arg<Text>("text"), arg<OptionalFloat>("scale", std::nullopt)),
                   [](const Probe& self, std::string_view text, std::optional<double> scale) {
                     // run is declared with Lock::kRelease. The text is appended `limit` times:
                     // limit 3 and text "ab" give "ababab", and limit 0 gives an empty string.
                     ProbeResult result;
                     for (std::uint64_t i = 0; i < self.config.limit; ++i) result.text += text;
                     // A missing scale is recorded as "none". A given scale goes through
                     // std::to_string, which prints six decimals, so 2.0 becomes "2.000000".
                     result.fields.emplace_back("scale", scale ? std::to_string(*scale) : "none");
                     return result;
                   },
                   Lock::kRelease),
            static_method("Probe", "lenient", "A probe whose config is not strict.", params(),
                          [] { ProbeConfig config;
                            config.strict = false;
                            return Probe{std::move(config)}; })),
    no_repr());

// Echoes every conversion back as a tuple.
const auto kEcho = function(
    "echo", "Return the converted arguments.",
    params(arg<Text>("text"), arg<Bytes>("raw", std::string_view()), arg<Float>("number", 0.0),
           arg<OptionalFloat>("maybe", std::nullopt), arg<Flag>("flag", false), arg<Count>("count", 0u),
           arg<PairList>("pairs", PairList::value_type{}), arg<TextList>("words", TextList::value_type{})),
    [](std::string_view text, std::string_view raw, double number, std::optional<double> maybe, bool flag,
       std::uint64_t count, const PairList::value_type& pairs, const TextList::value_type& words) {
      // The text views refer to the call's arguments, so they are copied into owning strings
      // before the tuple outlives the call. raw is wrapped in RawBytes, unlike text.
      return std::make_tuple(std::string(text), RawBytes{std::string(raw)}, number, maybe, flag, count, pairs,
                             words);
    });

// Maps kind to a native error so the tests can see how each is translated. The function is
// declared with Lock::kRelease.
const auto kFail = function(
    "fail", "Raise the named kind of native error.", params(arg<Text>("kind"), arg<Text>("message", "")),
    [](std::string_view kind, std::string_view message) -> bool {
      // The kind comparisons are exact and case-sensitive. "contract" throws ContractError,
      // "fault" throws InternalFault, and "other" throws a plain int. Any other kind returns true
      // without throwing, and message defaults to an empty string.
      if (kind == "contract") throw ContractError(std::string(message));
      if (kind == "fault") throw InternalFault(std::string(message));
      if (kind == "other") throw 42;
      return true;
    },
    Lock::kRelease);

// Two callers rendezvous with the interpreter lock released; true when both
// arrived within the time limit (impossible if the lock were held).
std::atomic<int> g_arrived{0};
// g_arrived is process-wide and never reset, so callers pair up by arrival order across the whole
// test run.
const auto kRendezvous = function(
    "rendezvous", "Wait with the lock released until a second caller arrives.",
    params(arg<Float>("timeout", 5.0)),
    [](double timeout) {
      // The increment returns this caller's arrival number, which decides whose partner it waits
      // for.
      const int me = ++g_arrived;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
      // Each caller waits until the count reaches the next even number at or above its own arrival
      // number. Arrivals 1 and 2 both wait for 2, and arrival 3 waits for 4. A caller that times
      // out stays counted, so pairing continues from the raised count.
      while (g_arrived.load() < 2 * ((me + 1) / 2)) {
        // The deadline is checked only while the partner is still missing. If the count is already
        // reached, even a zero timeout returns true.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Polls every millisecond instead of blocking on a condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    },
    Lock::kRelease);

// The configuration records the core receives, field by field, written out
// here independently of the bindings' field tables: the tests hold every
// configuration class to the core's defaults and check that each keyword
// sets its own field.
class FieldDict {
 public:
  // Adds are chainable and keep going after a failure. Each failure only sets failed_, so release
  // reports the whole chain at once.
  template <class T>
  FieldDict& add(const char* name, const T& value) {
    // Ref owns the converted value. PyDict_SetItemString adds its own reference rather than
    // stealing one, so the Ref drops the conversion's reference afterwards.
    Ref item(to_python(value));
    // If PyDict_New failed in the member initializer, dict_ is null and every add marks the chain
    // failed.
    if (!item || !dict_ || PyDict_SetItemString(dict_.get(), name, item.get()) < 0) failed_ = true;
    return *this;
  }
  // On failure this returns nullptr and the partly filled dict is freed by dict_'s destructor. On
  // success ownership of the dict passes to the caller.
  PyObject* release() { return failed_ ? nullptr : dict_.release(); }

 private:
  Ref dict_{PyDict_New()};
  bool failed_ = false;
};

// Each overload writes every field of one core struct under its Python keyword. The same function
// serves both the defaults (a default-constructed struct) and the native record inside a Python
// instance, so both views use identical keys.
PyObject* fields_of(const transforms::log_compressor::LogCompressorConfig& c) {
  return FieldDict()
      .add("max_errors", c.max_errors).add("error_context_lines", c.error_context_lines)
      .add("keep_first_error", c.keep_first_error).add("keep_last_error", c.keep_last_error)
      .add("max_stack_traces", c.max_stack_traces).add("stack_trace_max_lines", c.stack_trace_max_lines)
      .add("max_warnings", c.max_warnings).add("dedupe_warnings", c.dedupe_warnings)
      .add("keep_summary_lines", c.keep_summary_lines).add("max_total_lines", c.max_total_lines)
      .add("enable_ccr", c.enable_ccr).add("min_lines_for_ccr", c.min_lines_for_ccr)
      .add("min_compression_ratio_for_ccr", c.min_compression_ratio_for_ccr)
      .add("collapse_runtime_frames", c.collapse_runtime_frames)
      .add("trace_head_frames", c.trace_head_frames).add("trace_app_frames", c.trace_app_frames)
      .release();
}

PyObject* fields_of(const transforms::search_compressor::SearchCompressorConfig& c) {
  return FieldDict()
      .add("context_keywords", c.context_keywords).add("max_matches_per_file", c.max_matches_per_file)
      .add("max_total_matches", c.max_total_matches).add("max_files", c.max_files)
      .add("min_matches_for_ccr", c.min_matches_for_ccr)
      .add("min_compression_ratio_for_ccr", c.min_compression_ratio_for_ccr)
      .add("always_keep_first", c.always_keep_first).add("always_keep_last", c.always_keep_last)
      .add("boost_errors", c.boost_errors).add("enable_ccr", c.enable_ccr).add("group_by_file", c.group_by_file)
      .release();
}

PyObject* fields_of(const transforms::diff_compressor::DiffCompressorConfig& c) {
  return FieldDict()
      .add("max_context_lines", c.max_context_lines).add("max_hunks_per_file", c.max_hunks_per_file)
      .add("max_files", c.max_files).add("always_keep_additions", c.always_keep_additions)
      .add("always_keep_deletions", c.always_keep_deletions).add("enable_ccr", c.enable_ccr)
      .add("min_lines_for_ccr", c.min_lines_for_ccr)
      .add("min_compression_ratio_for_ccr", c.min_compression_ratio_for_ccr)
      .release();
}

// The longest record. Its keys must match the SmartCrusherConfig keywords one for one, because the
// tests check that each keyword sets its own field.
PyObject* fields_of(const transforms::smart_crusher::SmartCrusherConfig& c) {
  return FieldDict()
      .add("enabled", c.enabled).add("min_items_to_analyze", c.min_items_to_analyze)
      .add("min_tokens_to_crush", c.min_tokens_to_crush).add("variance_threshold", c.variance_threshold)
      .add("uniqueness_threshold", c.uniqueness_threshold).add("similarity_threshold", c.similarity_threshold)
      .add("max_items_after_crush", c.max_items_after_crush).add("preserve_change_points", c.preserve_change_points)
      .add("factor_out_constants", c.factor_out_constants).add("include_summaries", c.include_summaries)
      .add("use_feedback_hints", c.use_feedback_hints).add("toin_confidence_threshold", c.toin_confidence_threshold)
      .add("dedup_identical_items", c.dedup_identical_items).add("first_fraction", c.first_fraction)
      .add("last_fraction", c.last_fraction).add("relevance_threshold", c.relevance_threshold)
      .add("lossless_min_savings_ratio", c.lossless_min_savings_ratio).add("enable_ccr_marker", c.enable_ccr_marker)
      .add("lossless_only", c.lossless_only).add("compaction_core_field_fraction", c.compaction_core_field_fraction)
      .add("compaction_heterogeneous_core_ratio", c.compaction_heterogeneous_core_ratio)
      .add("compaction_max_flatten_inner_keys", c.compaction_max_flatten_inner_keys)
      .add("compaction_min_buckets", c.compaction_min_buckets).add("compaction_max_buckets", c.compaction_max_buckets)
      .release();
}

PyObject* fields_of(const transforms::text_crusher::TextCrusherConfig& c) {
  return FieldDict()
      .add("target_ratio", c.target_ratio).add("w_recency", c.w_recency).add("w_relevance", c.w_relevance)
      .add("w_salience", c.w_salience).add("min_segment_chars", c.min_segment_chars)
      .add("near_dup_threshold", c.near_dup_threshold).add("min_segments_for_crush", c.min_segments_for_crush)
      .release();
}

// Every configuration: its class name, the core struct, and the adder that
// puts the real class (the same declaration _core uses) into this module.
template <class Config>
struct ConfigEntry {
  // The Python class name; it is also the key in core_config_defaults' result.
  const char* name;
  // Returns 0 on success; exec_probe treats any other value as failure.
  int (*add)(PyObject* module);
  using config_type = Config;
};
// A tuple rather than an array because each entry carries a different config_type. std::apply
// visits the entries in this order, and that order is the key order of the defaults dict.
const auto kConfigs = std::make_tuple(
    ConfigEntry<transforms::diff_compressor::DiffCompressorConfig>{"DiffCompressorConfig", add_diff_compressor_config},
    ConfigEntry<transforms::search_compressor::SearchCompressorConfig>{"SearchCompressorConfig",
                                                                       add_search_compressor_config},
    ConfigEntry<transforms::log_compressor::LogCompressorConfig>{"LogCompressorConfig", add_log_compressor_config},
    ConfigEntry<transforms::smart_crusher::SmartCrusherConfig>{"SmartCrusherConfig", add_smart_crusher_config},
    ConfigEntry<transforms::text_crusher::TextCrusherConfig>{"TextCrusherConfig", add_text_crusher_config});

const auto kCoreConfigDefaults = function(
    "core_config_defaults", "{configuration class name: {field: the core struct's default}}.", params(),
    []() -> PyObject* {
      // Ref frees the outer dict if any entry fails before the release.
      Ref all(PyDict_New());
      if (!all) return nullptr;
      const auto put = [&](const auto& entry) {
        using Config = typename std::decay_t<decltype(entry)>::config_type;
        Ref fields(fields_of(Config{}));
        // Fails if fields_of returned nullptr or if insertion fails; a repeated name would
        // overwrite the earlier entry.
        return fields && PyDict_SetItemString(all.get(), entry.name, fields.get()) == 0;
      };
      // The && fold stops at the first failing entry, so later configurations are not built once
      // one fails.
      const bool ok = std::apply([&](const auto&... entry) { return (put(entry) && ...); }, kConfigs);
      return ok ? all.release() : nullptr;
    });

// Any object, borrowed, as it is.
struct AnyObject {
  using value_type = PyObject*;
  using owned_type = PyObject*;
  // Accepts any object without taking a reference; the pointer is valid only for the duration of
  // the call.
  static bool from_python(PyObject* object, value_type& out) {
    out = object;
    return true;
  }
  static std::string default_text(value_type) { return "None"; }
};

const auto kNativeConfigFields = function(
    "native_config_fields",
    "{field: value} of the native record inside an instance of one of this module's copies of the\n"
    "configuration classes: what the core receives.",
    params(arg<AnyObject>("config")), [](PyObject* config) -> PyObject* {
      // Stays nullptr when no type matches or when fields_of fails, and the function then returns
      // nullptr.
      PyObject* fields = nullptr;
      bool matched = false;
      const auto read = [&](const auto& entry) {
        using Config = typename std::decay_t<decltype(entry)>::config_type;
        PyTypeObject* type = bound_type<Config>;
        // A null bound_type means that configuration class has not been added yet, so it is
        // skipped. PyObject_TypeCheck also accepts subclasses, and after the first match the
        // remaining entries are skipped.
        if (matched || type == nullptr || !PyObject_TypeCheck(config, type)) return;
        matched = true;
        fields = fields_of(native_of<Config>(config));
      };
      std::apply([&](const auto&... entry) { (read(entry), ...); }, kConfigs);
      // Raised only when nothing matched, so a failure inside fields_of is not reported as a type
      // mismatch.
      if (!matched) raise_type_mismatch(config, "a configuration class");
      return fields;
    });

// The match is exact. Any unrecognized name, including "trace" and "WARN", falls through to
// kTrace.
log::Level level_from(std::string_view name) {
  if (name == "error") return log::Level::kError;
  if (name == "warn") return log::Level::kWarn;
  if (name == "info") return log::Level::kInfo;
  if (name == "debug") return log::Level::kDebug;
  return log::Level::kTrace;
}

// PENDREL_LOG takes its fields as separate arguments, so the count is chosen at compile time. Only
// the first two pairs are forwarded: three pairs log the first two.
void emit(log::Level level, const std::string& target, const std::string& message,
          const std::vector<std::pair<std::string, std::string>>& fields) {
  switch (fields.size()) {
    case 0: PENDREL_LOG(level, target, message); break;
    case 1: PENDREL_LOG(level, target, message, {fields[0].first, fields[0].second}); break;
    default:
      PENDREL_LOG(level, target, message, {fields[0].first, fields[0].second}, {fields[1].first, fields[1].second});
  }
}

const auto kEmitLog = function(
    "emit_log", "Emit one core log event, optionally from a native thread.",
    params(arg<Text>("level"), arg<Text>("target"), arg<Text>("message"),
           arg<PairList>("fields", PairList::value_type{}), arg<Flag>("from_thread", false)),
    [](std::string_view level_name, std::string_view target, std::string_view message,
       const PairList::value_type& fields, bool from_thread) {
      // Copies are made because emit takes std::string references and the worker thread captures
      // these locals by reference.
      const log::Level level = level_from(level_name);
      std::string target_copy(target), message_copy(message);
      if (!from_thread) {
        emit(level, target_copy, message_copy, fields);
        return true;
      }
      // The native thread does not hold the interpreter lock; this thread
      // releases it so the bridge can take it.
      without_gil([&] {
        // The worker is joined before without_gil's callable returns, so the captured references
        // stay valid for the whole emit.
        std::thread worker([&] { emit(level, target_copy, message_copy, fields); });
        worker.join();
        return 0;
      });
      return true;
    });

// The logging bridge is installed before anything is added. The first failing step returns -1 and
// stops module execution.
int exec_probe(PyObject* module) {
  if (!install_logging_bridge()) return -1;
  if (add_function(module, function_def<kEcho>()) < 0) return -1;
  if (add_function(module, function_def<kFail>()) < 0) return -1;
  if (add_function(module, function_def<kRendezvous>()) < 0) return -1;
  if (add_function(module, function_def<kEmitLog>()) < 0) return -1;
  if (add_function<kCoreConfigDefaults>(module) < 0) return -1;
  if (add_function<kNativeConfigFields>(module) < 0) return -1;
  // The && fold stops at the first adder that does not return 0. These adders also make bound_type
  // non-null for native_config_fields.
  const bool configs_added =
      std::apply([&](const auto&... entry) { return ((entry.add(module) == 0) && ...); }, kConfigs);
  if (!configs_added) return -1;
  if (add_class<kProbeConfig>(module) < 0) return -1;
  if (add_class<kProbeResult>(module) < 0) return -1;
  if (add_class<kProbe>(module) < 0) return -1;
  return 0;
}

// Multi-phase initialization: exec_probe runs when the module is executed, and the {0, nullptr}
// entry ends the slot list.
PyModuleDef_Slot probe_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_probe)}, {0, nullptr}};
PyModuleDef probe_definition = {PyModuleDef_HEAD_INIT, "_frame_probe", nullptr, 0, nullptr, probe_slots,
                                nullptr, nullptr, nullptr};

}  // namespace
}  // namespace pendrel::py

// The function name must be PyInit_ followed by the module name "_frame_probe" for the import
// system to find it.
PyMODINIT_FUNC PyInit__frame_probe() { return PyModuleDef_Init(&pendrel::py::probe_definition); }
