#include "core/platform/onnx_session.h"

#include <utility>

namespace pendrel::platform {
namespace {

// The status's message (released), or an empty string for success.
std::string take_error(const ort::OrtApi* api, ort::OrtStatus* status) {
  if (status == nullptr) return std::string();
  std::string message = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  if (message.empty()) message = "unspecified ONNX Runtime error";
  return message;
}

}  // namespace

std::variant<std::unique_ptr<OnnxSession>, std::string> OnnxSession::create(
    const OnnxRuntime& runtime, std::string_view model, std::string input_name,
    std::string output_name) {
  const ort::OrtApi* api = runtime.api;
  ort::OrtSessionOptions* options = nullptr;
  if (std::string error = take_error(api, api->CreateSessionOptions(&options)); !error.empty()) {
    return error;
  }
  // Performance notes: one content is classified at a time under a mutex and
  // the model is small (one [1, 2048] input). On the 2-core development
  // machines one intra-op thread ran a call in about 6 ms, the runtime's
  // default pool (one thread per core) no faster and far less steadily
  // under load, so the session keeps to the calling thread.
  std::string error = take_error(api, api->SetIntraOpNumThreads(options, 1));
  if (error.empty()) error = take_error(api, api->SetInterOpNumThreads(options, 1));
  if (error.empty()) {
    error = take_error(api, api->SetSessionGraphOptimizationLevel(options, ort::ORT_ENABLE_ALL));
  }
  ort::OrtSession* session = nullptr;
  if (error.empty()) {
    error = take_error(api, api->CreateSessionFromArray(runtime.env, model.data(), model.size(),
                                                        options, &session));
  }
  api->ReleaseSessionOptions(options);
  if (!error.empty()) return error;
  ort::OrtMemoryInfo* memory = nullptr;
  error = take_error(api, api->CreateCpuMemoryInfo(ort::OrtArenaAllocator, ort::OrtMemTypeDefault,
                                                   &memory));
  if (!error.empty()) {
    api->ReleaseSession(session);
    return error;
  }
  return std::unique_ptr<OnnxSession>(
      new OnnxSession(api, session, memory, std::move(input_name), std::move(output_name)));
}

OnnxSession::OnnxSession(const ort::OrtApi* api, ort::OrtSession* session,
                         ort::OrtMemoryInfo* memory, std::string input_name,
                         std::string output_name)
    : api_(api), session_(session), memory_(memory), input_name_(std::move(input_name)),
      output_name_(std::move(output_name)) {}

OnnxSession::~OnnxSession() {
  api_->ReleaseMemoryInfo(memory_);
  api_->ReleaseSession(session_);
}

std::string OnnxSession::run(std::span<const std::int32_t> input, std::span<float> output) const {
  const std::int64_t input_shape[2] = {1, static_cast<std::int64_t>(input.size())};
  const std::int64_t output_shape[2] = {1, static_cast<std::int64_t>(output.size())};
  ort::OrtValue* input_value = nullptr;
  ort::OrtValue* output_value = nullptr;
  // The runtime does not write through an input tensor; its API takes a
  // mutable pointer for both directions.
  std::string error = take_error(
      api_, api_->CreateTensorWithDataAsOrtValue(
                memory_, const_cast<std::int32_t*>(input.data()), input.size_bytes(), input_shape,
                2, ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, &input_value));
  if (error.empty()) {
    error = take_error(api_, api_->CreateTensorWithDataAsOrtValue(
                                 memory_, output.data(), output.size_bytes(), output_shape, 2,
                                 ort::ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &output_value));
  }
  if (error.empty()) {
    const char* input_names[1] = {input_name_.c_str()};
    const char* output_names[1] = {output_name_.c_str()};
    const ort::OrtValue* inputs[1] = {input_value};
    error = take_error(api_, api_->Run(session_, nullptr, input_names, inputs, 1, output_names, 1,
                                       &output_value));
  }
  if (output_value != nullptr) api_->ReleaseValue(output_value);
  if (input_value != nullptr) api_->ReleaseValue(input_value);
  return error;
}

}  // namespace pendrel::platform
