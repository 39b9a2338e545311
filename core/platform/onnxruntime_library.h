// Loading ONNX Runtime at run time: dlopen of the shared library, its C API
// through OrtGetApiBase, and the process-wide environment "default". The
// library is never linked at build time; without it the learned tier of
// content detection is simply off.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/platform/onnxruntime_c_api.h"
#include "core/platform/onnxruntime_search.h"

namespace pendrel::platform {

// A loaded runtime. Lives for the rest of the process once loaded (the
// library is never unloaded, the environment never released).
struct OnnxRuntime {
  const ort::OrtApi* api = nullptr;
  ort::OrtEnv* env = nullptr;
  std::string path;  // the library it was loaded from
};

// A runtime, or why there is none.
using RuntimeResult = std::variant<OnnxRuntime, std::string>;

// Loads the library at `path`, checks that it hands out the API version this
// module declares, and creates the environment "default". On failure returns
// "failed to load ONNX Runtime from `PATH`: " and the loader's error text.
RuntimeResult load_runtime(const std::string& path);

// Finds and loads the runtime. `ort_dylib_path` is the value of
// ORT_DYLIB_PATH (nullopt when unset or not valid UTF-8). When it is not blank
// it decides alone: a missing file gives "ORT_DYLIB_PATH points to a missing
// ONNX Runtime library: PATH", else its load result. Otherwise the libraries
// found from `roots` are tried in order; the first that loads wins (with an
// INFO event naming it). No candidate gives the "no pip onnxruntime native
// library was found ..." error; failures of every candidate are joined with
// "; " after "failed to initialize ONNX Runtime for Magika from discovered
// libraries: ".
RuntimeResult initialize_runtime(const std::optional<std::string>& ort_dylib_path,
                                 const SearchRoots& roots);

// The value of ORT_DYLIB_PATH when it is set and valid UTF-8.
std::optional<std::string> ort_dylib_path_from_environment();

// The runtime of this process: initialize_runtime() from the environment on
// the first call, the same result on every later one. Thread-safe.
const RuntimeResult& process_runtime();

}  // namespace pendrel::platform
