#include "bindings/logging_bridge.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "bindings/process_object.h"
#include "core/log/log.h"

namespace pendrel::py {
namespace {

int python_level(log::Level level) {
  switch (level) {
    case log::Level::kError: return 40;
    case log::Level::kWarn: return 30;
    case log::Level::kInfo: return 20;
    case log::Level::kDebug: return 10;
    case log::Level::kTrace: break;
  }
  return 5;
}

std::string logger_name(std::string_view target) {
  std::string name;
  name.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == ':' && i + 1 < target.size() && target[i + 1] == ':') {
      name += '.';
      ++i;
    } else {
      name += target[i];
    }
  }
  return name;
}

// A logger and what it had enabled when its target was first seen. Both
// references are owned; entries live as long as the sink, which is never
// destroyed.
struct CachedLogger {
  Ref logger;
  Ref name;
  bool enabled[4] = {};  // error, warn, info, debug
};

class PythonLoggingSink final : public log::Sink {
 public:
  explicit PythonLoggingSink(Ref get_logger) : get_logger_(std::move(get_logger)) {}

  void write(const log::Record& record) noexcept override {
    if (record.level == log::Level::kTrace || !Py_IsInitialized()) return;
    const PyGILState_STATE gil = PyGILState_Ensure();
    // Never disturb an exception the calling code may have pending.
    PyObject *saved_type, *saved_value, *saved_traceback;
    PyErr_Fetch(&saved_type, &saved_value, &saved_traceback);
    try {
      forward(record);
    } catch (...) {
      // Logging must never fail the operation that logs.
    }
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(saved_type, saved_value, saved_traceback);
    PyGILState_Release(gil);
  }

 private:
  // Holds the interpreter lock, which also guards the cache. A failed lookup
  // caches nothing (the next record tries again) and leaves its exception set.
  const CachedLogger* lookup(std::string_view target) {
    auto found = cache_.find(std::string(target));
    if (found != cache_.end()) return &found->second;
    const std::string name = logger_name(target);
    CachedLogger entry;
    entry.name = Ref(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
    if (!entry.name) return nullptr;
    entry.logger = Ref(PyObject_CallFunctionObjArgs(get_logger_.get(), entry.name.get(), nullptr));
    if (!entry.logger) return nullptr;
    static constexpr int kLevels[4] = {40, 30, 20, 10};
    for (int i = 0; i < 4; ++i) {
      Ref enabled(PyObject_CallMethod(entry.logger.get(), "isEnabledFor", "i", kLevels[i]));
      if (!enabled) return nullptr;
      const int truth = PyObject_IsTrue(enabled.get());
      if (truth < 0) return nullptr;
      entry.enabled[i] = truth == 1;
    }
    return &cache_.emplace(std::string(target), std::move(entry)).first->second;
  }

  void forward(const log::Record& record) {
    const CachedLogger* logger = lookup(record.target);
    if (logger == nullptr || !logger->enabled[static_cast<int>(record.level) - 1]) return;
    const std::string text = record.text();
    Ref message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    Ref file(PyUnicode_DecodeFSDefault(record.file ? record.file : ""));
    Ref no_args(PyTuple_New(0));  // empty args: the message is never %-formatted
    if (!message || !file || !no_args) return;
    Ref log_record(PyObject_CallMethod(logger->logger.get(), "makeRecord", "OiOiOOO", logger->name.get(),
                                       python_level(record.level), file.get(), record.line, message.get(),
                                       no_args.get(), Py_None));
    if (!log_record) return;
    Ref handled(PyObject_CallMethod(logger->logger.get(), "handle", "O", log_record.get()));
  }

  Ref get_logger_;  // logging.getLogger
  std::unordered_map<std::string, CachedLogger> cache_;
};

}  // namespace

bool install_logging_bridge() {
  static PythonLoggingSink* sink = nullptr;
  if (sink != nullptr) return true;  // a second import (e.g. after a reload) reuses it
  Ref get_logger(import_attribute("logging", "getLogger"));
  if (!get_logger) return false;
  sink = new PythonLoggingSink(std::move(get_logger));  // lives until the process ends
  log::set_sink(sink, log::Level::kDebug);
  return true;
}

}  // namespace pendrel::py
