// The slice of the ONNX Runtime C API this module calls, declared here because
// the runtime is loaded at run time and no installable package ships its
// header. The layout is that of the published C API: OrtApi is a table of
// function pointers whose order never changes between releases (new entries
// are only appended), so a prefix declared with the exact order of entries 0
// to 100 is valid for every runtime that accepts kOrtApiVersion. Entries this
// module never calls are kept as placeholders of the same size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pendrel::platform::ort {

// The API version requested from OrtGetApiBase()->GetApi. Version 17 (the
// runtime release 1.17) is the oldest the published classifier package
// supports; every later runtime still hands out this version's table.
inline constexpr std::uint32_t kOrtApiVersion = 17;

// Opaque handles: the runtime allocates them and this module only passes pointers back, so
// incomplete types are enough. Each is freed through its matching Release entry.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;

// Only CreateEnv takes this. Its values reach the runtime unchanged, so each must equal the
// runtime's own numbering.
enum OrtLoggingLevel : int {
  ORT_LOGGING_LEVEL_VERBOSE = 0,
  ORT_LOGGING_LEVEL_INFO = 1,
  ORT_LOGGING_LEVEL_WARNING = 2,
  ORT_LOGGING_LEVEL_ERROR = 3,
  ORT_LOGGING_LEVEL_FATAL = 4,
};

// Passed to SetSessionGraphOptimizationLevel, for which OnnxSession::create asks ORT_ENABLE_ALL.
// The jump to 99 is part of the numbering.
enum GraphOptimizationLevel : int {
  ORT_DISABLE_ALL = 0,
  ORT_ENABLE_BASIC = 1,
  ORT_ENABLE_EXTENDED = 2,
  ORT_ENABLE_ALL = 99,
};

// Lists only the two element types OnnxSession::run builds tensors of: the int32 input and the
// float output. The runtime reads these numbers as type codes, so they cannot be renumbered.
enum ONNXTensorElementDataType : int {
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32 = 6,
};

// OnnxSession::create asks for OrtArenaAllocator with OrtMemTypeDefault when it builds the CPU
// memory info that both tensors of a run are described with.
enum OrtAllocatorType : int { OrtDeviceAllocator = 0, OrtArenaAllocator = 1 };
enum OrtMemType : int { OrtMemTypeDefault = 0 };

using Placeholder = void (*)();

// Entries 0 to 100 of the published table, in order.
struct OrtApi {
  // A placeholder is never called, but as a function pointer it fills one slot, so every declared
  // entry keeps the offset of its index. On a 64-bit platform Run, entry 9, sits at byte 9 × 8 =
  // 72. Removing a placeholder would shift every later entry onto a different function.
  Placeholder CreateStatus;                                              // 0
  Placeholder GetErrorCode;                                              // 1
  // The text belongs to the status, so take_error copies it into a std::string before calling
  // ReleaseStatus.
  const char*(*GetErrorMessage)(const OrtStatus* status);                // 2
  // Entries returning OrtStatus* are read through take_error, which treats a null status as
  // success and releases any other after copying its message.
  OrtStatus* (*CreateEnv)(OrtLoggingLevel level, const char* log_id, OrtEnv** out);  // 3
  Placeholder CreateEnvWithCustomLogger;                                 // 4
  Placeholder EnableTelemetryEvents;                                     // 5
  OrtStatus* (*DisableTelemetryEvents)(const OrtEnv* env);               // 6
  Placeholder CreateSession;                                             // 7
  // OnnxSession::create passes the model's bytes and byte count straight from its string_view,
  // together with the options built just before.
  OrtStatus* (*CreateSessionFromArray)(const OrtEnv* env, const void* model_data,
                                       std::size_t model_data_length,
                                       const OrtSessionOptions* options,
                                       OrtSession** out);                // 8
  // The name and value arrays run in parallel, sized by input_count and output_count.
  // OnnxSession::run passes one of each, with outputs already holding a tensor built over the
  // caller's buffer.
  OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* run_options,
                    const char* const* input_names, const OrtValue* const* inputs,
                    std::size_t input_count, const char* const* output_names,
                    std::size_t output_count, OrtValue** outputs);       // 9
  // The options made here are released through entry 100 once CreateSessionFromArray has been
  // tried, whether or not a session resulted.
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);           // 10
  Placeholder SetOptimizedModelFilePath;                                 // 11
  Placeholder CloneSessionOptions;                                       // 12
  Placeholder SetSessionExecutionMode;                                   // 13
  Placeholder EnableProfiling;                                           // 14
  Placeholder DisableProfiling;                                          // 15
  Placeholder EnableMemPattern;                                          // 16
  Placeholder DisableMemPattern;                                         // 17
  Placeholder EnableCpuMemArena;                                         // 18
  Placeholder DisableCpuMemArena;                                        // 19
  Placeholder SetSessionLogId;                                           // 20
  Placeholder SetSessionLogVerbosityLevel;                               // 21
  Placeholder SetSessionLogSeverityLevel;                                // 22
  // Entries 11 to 22 are placeholders between CreateSessionOptions and this entry, and each must
  // stay so that this entry remains at index 23.
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions* options,
                                                 GraphOptimizationLevel level);  // 23
  // OnnxSession::create sets both this count and the next one to 1.
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);   // 24
  OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions* options, int threads);   // 25
  Placeholder CreateCustomOpDomain;                                      // 26
  Placeholder CustomOpDomain_Add;                                        // 27
  Placeholder AddCustomOpDomain;                                         // 28
  Placeholder RegisterCustomOpsLibrary;                                  // 29
  Placeholder SessionGetInputCount;                                      // 30
  Placeholder SessionGetOutputCount;                                     // 31
  Placeholder SessionGetOverridableInitializerCount;                     // 32
  Placeholder SessionGetInputTypeInfo;                                   // 33
  Placeholder SessionGetOutputTypeInfo;                                  // 34
  Placeholder SessionGetOverridableInitializerTypeInfo;                  // 35
  Placeholder SessionGetInputName;                                       // 36
  Placeholder SessionGetOutputName;                                      // 37
  Placeholder SessionGetOverridableInitializerName;                      // 38
  Placeholder CreateRunOptions;                                          // 39
  Placeholder RunOptionsSetRunLogVerbosityLevel;                         // 40
  Placeholder RunOptionsSetRunLogSeverityLevel;                          // 41
  Placeholder RunOptionsSetRunTag;                                       // 42
  Placeholder RunOptionsGetRunLogVerbosityLevel;                         // 43
  Placeholder RunOptionsGetRunLogSeverityLevel;                          // 44
  Placeholder RunOptionsGetRunTag;                                       // 45
  Placeholder RunOptionsSetTerminate;                                    // 46
  Placeholder RunOptionsUnsetTerminate;                                  // 47
  Placeholder CreateTensorAsOrtValue;                                    // 48
  // Describes data_bytes bytes at data with a shape of shape_length dimensions. OnnxSession::run
  // passes two dimensions: for 2048 int32 values the shape is [1, 2048] and data_bytes is 2048 × 4
  // = 8192.
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data,
                                               std::size_t data_bytes, const std::int64_t* shape,
                                               std::size_t shape_length,
                                               ONNXTensorElementDataType type,
                                               OrtValue** out);          // 49
  Placeholder IsTensor;                                                  // 50
  OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);       // 51
  Placeholder FillStringTensor;                                          // 52
  Placeholder GetStringTensorDataLength;                                 // 53
  Placeholder GetStringTensorContent;                                    // 54
  Placeholder CastTypeInfoToTensorInfo;                                  // 55
  Placeholder GetOnnxTypeFromTypeInfo;                                   // 56
  Placeholder CreateTensorTypeAndShapeInfo;                              // 57
  Placeholder SetTensorElementType;                                      // 58
  Placeholder SetDimensions;                                             // 59
  Placeholder GetTensorElementType;                                      // 60
  Placeholder GetDimensionsCount;                                        // 61
  Placeholder GetDimensions;                                             // 62
  Placeholder GetSymbolicDimensions;                                     // 63
  Placeholder GetTensorShapeElementCount;                                // 64
  Placeholder GetTensorTypeAndShape;                                     // 65
  Placeholder GetTypeInfo;                                               // 66
  Placeholder GetValueType;                                              // 67
  Placeholder CreateMemoryInfo;                                          // 68
  // Called once per session. The memory info it yields lives as long as the OnnxSession and is
  // freed by ReleaseMemoryInfo in its destructor.
  OrtStatus* (*CreateCpuMemoryInfo)(OrtAllocatorType type, OrtMemType mem_type,
                                    OrtMemoryInfo** out);                // 69
  Placeholder CompareMemoryInfo;                                         // 70
  Placeholder MemoryInfoGetName;                                         // 71
  Placeholder MemoryInfoGetId;                                           // 72
  Placeholder MemoryInfoGetMemType;                                      // 73
  Placeholder MemoryInfoGetType;                                         // 74
  Placeholder AllocatorAlloc;                                            // 75
  Placeholder AllocatorFree;                                             // 76
  Placeholder AllocatorGetInfo;                                          // 77
  Placeholder GetAllocatorWithDefaultOptions;                            // 78
  Placeholder AddFreeDimensionOverride;                                  // 79
  Placeholder GetValue;                                                  // 80
  Placeholder GetValueCount;                                             // 81
  Placeholder CreateValue;                                               // 82
  Placeholder CreateOpaqueValue;                                         // 83
  Placeholder GetOpaqueValue;                                            // 84
  Placeholder KernelInfoGetAttribute_float;                              // 85
  Placeholder KernelInfoGetAttribute_int64;                              // 86
  Placeholder KernelInfoGetAttribute_string;                             // 87
  Placeholder KernelContext_GetInputCount;                               // 88
  Placeholder KernelContext_GetOutputCount;                              // 89
  Placeholder KernelContext_GetInput;                                    // 90
  Placeholder KernelContext_GetOutput;                                   // 91
  // The Release entries return void, so a failure to free cannot be reported. Each pairs with the
  // Create entry that made its handle.
  void (*ReleaseEnv)(OrtEnv* env);                                       // 92
  void (*ReleaseStatus)(OrtStatus* status);                              // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* info);                        // 94
  void (*ReleaseSession)(OrtSession* session);                           // 95
  // OnnxSession::run releases each tensor it created through this entry, output first, on success
  // and on failure alike.
  void (*ReleaseValue)(OrtValue* value);                                 // 96
  Placeholder ReleaseRunOptions;                                         // 97
  Placeholder ReleaseTypeInfo;                                           // 98
  Placeholder ReleaseTensorTypeAndShapeInfo;                             // 99
  // Entry 100 ends the declared prefix. Entries a runtime appends after it are not declared, so
  // this struct cannot reach them.
  void (*ReleaseSessionOptions)(OrtSessionOptions* options);             // 100
};

// Returned by the library's entry point. GetApi is asked for kOrtApiVersion and hands back the
// table above.
struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

// The library's one exported entry point.
using GetApiBaseFunction = const OrtApiBase* (*)();
// The name under which the library exports the function typed GetApiBaseFunction.
inline constexpr const char kGetApiBaseSymbol[] = "OrtGetApiBase";

}  // namespace pendrel::platform::ort
