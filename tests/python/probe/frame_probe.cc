// Test-only module: exercises the shared call frame, the class machinery and
// the logging bridge through declarations of the same kind the real module
// uses. Not installed; the Python tests load it from the test build.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bindings/classes.h"
#include "bindings/frame.h"
#include "bindings/logging_bridge.h"
#include "core/common/fault.h"
#include "core/log/log.h"

namespace pendrel::py {
namespace {

struct ProbeConfig {
  std::uint64_t limit = 3;
  double ratio = 0.5;
  bool strict = true;
  std::vector<std::string> names;
};

struct ProbeResult {
  std::string text;
  std::vector<std::pair<std::string, std::string>> fields;
};

struct Probe {
  ProbeConfig config;
};

}  // namespace

template <>
struct BoundClass<ProbeResult> : std::true_type {};
template <>
struct BoundClass<Probe> : std::true_type {};

namespace {

const auto kProbeConfig = class_decl<ProbeConfig>(
    "ProbeConfig", "Settings of the probe.", kSubclassable,
    constructor<ProbeConfig>(
        "ProbeConfig",
        params(arg<Count>("limit", 3u), arg<Float>("ratio", 0.5), arg<Flag>("strict", true),
               arg<TextList>("names", std::vector<std::string>{})),
        [](std::uint64_t limit, double ratio, bool strict, std::vector<std::string> names) {
          return ProbeConfig{limit, ratio, strict, std::move(names)};
        }),
    properties(property<ProbeConfig>("limit", &ProbeConfig::limit),
               property<ProbeConfig>("ratio", &ProbeConfig::ratio),
               property<ProbeConfig>("strict", &ProbeConfig::strict),
               property<ProbeConfig>("names", &ProbeConfig::names)),
    no_methods(),
    [](const ProbeConfig& c) {
      return "ProbeConfig(limit=" + std::to_string(c.limit) + ", strict=" + (c.strict ? "true" : "false") + ")";
    });

const auto kProbeResult = class_decl<ProbeResult>(
    "ProbeResult", "A result record.", kFinal, NoConstructor{},
    properties(property<ProbeResult>("text", &ProbeResult::text),
               property<ProbeResult>("fields",
                                     [](const ProbeResult& r) {
                                       Dict<std::string> d;
                                       for (const auto& [k, v] : r.fields) d.items.emplace_back(k, v);
                                       return d;
                                     })),
    no_methods(), no_repr());

const auto kProbe = class_decl<Probe>(
    "Probe", "A probe compressor.", kFinal,
    constructor<Probe>("Probe", params(arg<OptionalConfig<kProbeConfig>>("config", ProbeConfig{})),
                       [](ProbeConfig config) { return Probe{std::move(config)}; }),
    no_properties(),
    methods(method("Probe", "run", "Repeat the text `limit` times.",
                   params(arg<Text>("text"), arg<OptionalFloat>("scale", std::nullopt)),
                   [](const Probe& self, std::string_view text, std::optional<double> scale) {
                     ProbeResult result;
                     for (std::uint64_t i = 0; i < self.config.limit; ++i) result.text += text;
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
      return std::make_tuple(std::string(text), RawBytes{std::string(raw)}, number, maybe, flag, count, pairs,
                             words);
    });

const auto kFail = function(
    "fail", "Raise the named kind of native error.", params(arg<Text>("kind"), arg<Text>("message", "")),
    [](std::string_view kind, std::string_view message) -> bool {
      if (kind == "contract") throw ContractError(std::string(message));
      if (kind == "fault") throw InternalFault(std::string(message));
      if (kind == "other") throw 42;
      return true;
    },
    Lock::kRelease);

// Two callers rendezvous with the interpreter lock released; true when both
// arrived within the time limit (impossible if the lock were held).
std::atomic<int> g_arrived{0};
const auto kRendezvous = function(
    "rendezvous", "Wait with the lock released until a second caller arrives.",
    params(arg<Float>("timeout", 5.0)),
    [](double timeout) {
      const int me = ++g_arrived;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
      while (g_arrived.load() < 2 * ((me + 1) / 2)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    },
    Lock::kRelease);

log::Level level_from(std::string_view name) {
  if (name == "error") return log::Level::kError;
  if (name == "warn") return log::Level::kWarn;
  if (name == "info") return log::Level::kInfo;
  if (name == "debug") return log::Level::kDebug;
  return log::Level::kTrace;
}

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
      const log::Level level = level_from(level_name);
      std::string target_copy(target), message_copy(message);
      if (!from_thread) {
        emit(level, target_copy, message_copy, fields);
        return true;
      }
      // The native thread does not hold the interpreter lock; this thread
      // releases it so the bridge can take it.
      without_gil([&] {
        std::thread worker([&] { emit(level, target_copy, message_copy, fields); });
        worker.join();
        return 0;
      });
      return true;
    });

int exec_probe(PyObject* module) {
  if (!install_logging_bridge()) return -1;
  if (add_function(module, function_def<kEcho>()) < 0) return -1;
  if (add_function(module, function_def<kFail>()) < 0) return -1;
  if (add_function(module, function_def<kRendezvous>()) < 0) return -1;
  if (add_function(module, function_def<kEmitLog>()) < 0) return -1;
  if (add_class<kProbeConfig>(module) < 0) return -1;
  if (add_class<kProbeResult>(module) < 0) return -1;
  if (add_class<kProbe>(module) < 0) return -1;
  return 0;
}

PyModuleDef_Slot probe_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_probe)}, {0, nullptr}};
PyModuleDef probe_definition = {PyModuleDef_HEAD_INIT, "_frame_probe", nullptr, 0, nullptr, probe_slots,
                                nullptr, nullptr, nullptr};

}  // namespace
}  // namespace pendrel::py

PyMODINIT_FUNC PyInit__frame_probe() { return PyModuleDef_Init(&pendrel::py::probe_definition); }
