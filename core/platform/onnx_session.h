// One inference session on a loaded ONNX Runtime, for models with a single
// 32-bit integer input of shape [1, n] and a single float output of shape
// [1, m].
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/platform/onnxruntime_library.h"

namespace pendrel::platform {

class OnnxSession {
 public:
  // Builds a session from the serialized model `model` (copied by the
  // runtime; it need not outlive the call) on `runtime`, single-threaded. On
  // failure returns the runtime's error text.
  static std::variant<std::unique_ptr<OnnxSession>, std::string> create(
      const OnnxRuntime& runtime, std::string_view model, std::string input_name,
      std::string output_name);

  OnnxSession(const OnnxSession&) = delete;
  OnnxSession& operator=(const OnnxSession&) = delete;
  ~OnnxSession();

  // Runs the model on `input` as a [1, input.size()] tensor and writes the
  // [1, output.size()] result into `output`. Returns an empty string on
  // success, else the runtime's error text (for example when the sizes do not
  // fit the model). Not safe to call from two threads at once.
  std::string run(std::span<const std::int32_t> input, std::span<float> output) const;

 private:
  OnnxSession(const ort::OrtApi* api, ort::OrtSession* session, ort::OrtMemoryInfo* memory,
              std::string input_name, std::string output_name);

  const ort::OrtApi* api_;
  ort::OrtSession* session_;
  ort::OrtMemoryInfo* memory_;
  std::string input_name_;
  std::string output_name_;
};

}  // namespace pendrel::platform
