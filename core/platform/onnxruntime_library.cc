/*
 * Loads ONNX Runtime at run time and keeps one result per process. process_runtime builds it once
 * from ORT_DYLIB_PATH and the search roots. initialize_runtime chooses between the explicit path
 * and the discovered candidates, and load_runtime opens one library, resolves its API base, asks
 * for the declared API version and creates the environment. Failures come back as message strings
 * in the RuntimeResult variant, not as exceptions; the library handle is closed on failures before
 * the environment exists and kept open afterwards.
 */
#include "core/platform/onnxruntime_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/log/log.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::platform {
namespace {

// Same target as in session_init.cc, so runtime loading and session building log under one name.
constexpr std::string_view kLogTarget = "pendrel_core::transforms::magika_detector";

std::string load_failure(const std::string& path, std::string_view reason) {
  std::string message = "failed to load ONNX Runtime from `";
  message += path;
  message += "`: ";
  message += reason;
  return message;
}

// dlerror returns the last loader error and clears it; it can be null when no error was recorded,
// hence the fallback text.
std::string last_loader_error() {
  const char* error = dlerror();
  return error == nullptr ? std::string("unknown loader error") : std::string(error);
}

}  // namespace

RuntimeResult load_runtime(const std::string& path) {
  // Clears any stale error, so the text read after dlopen or dlsym belongs to that call.
  dlerror();
  // RTLD_NOW resolves every symbol at load time, so a library with unmet dependencies fails here
  // rather than at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return load_failure(path, last_loader_error());
  auto get_api_base = reinterpret_cast<ort::GetApiBaseFunction>(dlsym(library, ort::kGetApiBaseSymbol));
  if (get_api_base == nullptr) {
    // The error text is read before dlclose, which could otherwise replace it.
    std::string error = last_loader_error();
    dlclose(library);
    return load_failure(path, error);
  }
  const ort::OrtApiBase* base = get_api_base();
  const ort::OrtApi* api = base == nullptr ? nullptr : base->GetApi(ort::kOrtApiVersion);
  if (api == nullptr) {
    // GetVersionString is checked for null too, so a base without it still yields a message, with
    // "unknown".
    std::string version = base != nullptr && base->GetVersionString != nullptr
                              ? base->GetVersionString() : "unknown";
    dlclose(library);
    return load_failure(path, "the runtime (version " + version + ") does not provide API version " +
                                  std::to_string(ort::kOrtApiVersion));
  }
  ort::OrtEnv* env = nullptr;
  // A non-null status means failure; its message is copied before ReleaseStatus frees it.
  if (ort::OrtStatus* status = api->CreateEnv(ort::ORT_LOGGING_LEVEL_ERROR, "default", &env)) {
    std::string error = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    // The library stays loaded: a runtime may have started threads of its own.
    return load_failure(path, error);
  }
  // Switching telemetry off is best effort: a failing status is released and otherwise ignored.
  if (ort::OrtStatus* status = api->DisableTelemetryEvents(env)) api->ReleaseStatus(status);
  return OnnxRuntime{api, env, path};
}

RuntimeResult initialize_runtime(const std::optional<std::string>& ort_dylib_path,
                                 const SearchRoots& roots) {
  if (ort_dylib_path.has_value()) {
    // Trimming first makes a value of only white space count as unset, so discovery runs instead.
    const std::string path(text::trim_white_space(*ort_dylib_path));
    if (!path.empty()) {
      std::error_code error;
      // exists with an error_code also returns false when the check itself fails (for example
      // permission denied), so that case is reported as missing too.
      if (!std::filesystem::exists(path, error)) {
        return "ORT_DYLIB_PATH points to a missing ONNX Runtime library: " + path;
      }
      return load_runtime(path);
    }
  }
  const std::vector<std::string> candidates = discover_runtime_libraries(roots);
  if (candidates.empty()) {
    return std::string(
        "no pip onnxruntime native library was found for Magika dynamic ONNX Runtime loading; "
        "install pendrel-ai[proxy], install onnxruntime, or set ORT_DYLIB_PATH");
  }
  std::string failures;
  // Candidates are tried in discovery order and the first success returns at once; with two
  // failures A and B the message ends in "A; B".
  for (const std::string& path : candidates) {
    RuntimeResult result = load_runtime(path);
    if (const auto* runtime = std::get_if<OnnxRuntime>(&result)) {
      PENDREL_LOG(log::Level::kInfo, kLogTarget,
                  "initialized ONNX Runtime for Magika from discovered onnxruntime package",
                  {"ort_dylib_path", runtime->path});
      return result;
    }
    if (!failures.empty()) failures += "; ";
    failures += std::get<std::string>(result);
  }
  return "failed to initialize ONNX Runtime for Magika from discovered libraries: " + failures;
}

std::optional<std::string> ort_dylib_path_from_environment() {
  const char* value = std::getenv("ORT_DYLIB_PATH");
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Function-local static: initialisation runs once, concurrent first callers wait for it, and the
// environment is read only on that first call.
const RuntimeResult& process_runtime() {
  static const RuntimeResult runtime =
      initialize_runtime(ort_dylib_path_from_environment(), search_roots_from_environment());
  return runtime;
}

}  // namespace pendrel::platform
