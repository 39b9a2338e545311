/*
 * Exposes the content detector to Python as a read-only DetectionResult class and two functions
 * that run with the interpreter lock released. detect_content_type wraps detect's answer in a
 * DetectionResult with confidence 1.0 and empty metadata. The metadata property turns each JSON
 * value into a Python object through MetadataValue, whose to_python overload is found by the Dict
 * conversion. The add_ functions register each declaration on a module.
 */
#include "bindings/detection.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "bindings/classes.h"
#include "core/common/number_format.h"
#include "core/json/writer.h"
#include "core/transforms/content_detector/content_detector.h"
#include "core/transforms/detection/detection.h"

namespace pendrel::py {

using transforms::content_detector::DetectionResult;

// This specialization lets to_python turn a DetectionResult into an instance of the class declared
// below.
template <>
struct BoundClass<DetectionResult> : std::true_type {};

namespace {

// A metadata value as the host sees it: null -> None, bool, a number as int
// when it is a (plus-signed) digit run within 64 bits unsigned or a signed
// 64-bit integer, else float when finite, else None; a string as str; an
// array or object as its compact JSON text.
struct MetadataValue {
  // Borrowed from the result's metadata map, so it must not outlive the DetectionResult it was
  // taken from.
  const json::Value* value;
};

PyObject* number_to_python(std::string_view text) {
  std::string_view digits = text;
  // from_chars rejects a leading '+', so the sign is dropped for the unsigned attempt: "+5" gives
  // 5.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t unsigned_value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), unsigned_value);
  // The whole text must be consumed. "12.5" stops at '.', and "-3" fails because the unsigned
  // parse refuses '-'; both fall through to the next attempt.
  if (!digits.empty() && error == std::errc{} && end == digits.data() + digits.size()) {
    return PyLong_FromUnsignedLongLong(unsigned_value);
  }
  std::int64_t signed_value = 0;
  // This parses the unstripped text. For example, "-9223372036854775809" is out of range here and
  // goes on to the float attempt.
  auto signed_result = std::from_chars(text.data(), text.data() + text.size(), signed_value);
  if (signed_result.ec == std::errc{} && signed_result.ptr == text.data() + text.size()) {
    return PyLong_FromLongLong(signed_value);
  }
  double real = 0.0;
  auto real_result = std::from_chars(text.data(), text.data() + text.size(), real);
  // Text that is out of double range, such as "1e400", or not finite ends in None instead of a
  // float.
  if (real_result.ec == std::errc{} && real_result.ptr == text.data() + text.size() && std::isfinite(real)) {
    return PyFloat_FromDouble(real);
  }
  Py_RETURN_NONE;
}

PyObject* to_python(const MetadataValue& metadata) {
  const json::Value& value = *metadata.value;
  switch (value.kind()) {
    case json::Kind::kNull: Py_RETURN_NONE;
    case json::Kind::kBool: return py::to_python(value.as_bool());
    case json::Kind::kNumber: return number_to_python(value.text());
    case json::Kind::kString: return py::to_python(value.text());
    case json::Kind::kArray:
    case json::Kind::kObject: return py::to_python(json::to_canonical_json(value));
  }
  // Reached only when the kind holds a value outside the listed enumerators.
  Py_RETURN_NONE;
}

const auto kResultClass = class_decl<DetectionResult>(
    "DetectionResult", "What detect_content_type returns. Read-only.", kFinal, NoConstructor{},
    properties(
        property<DetectionResult>("content_type",
                                  [](const DetectionResult& r) {
                                    return std::string(transforms::detection::content_type_name(r.content_type));
                                  }),
        property<DetectionResult>("confidence", &DetectionResult::confidence),
        property<DetectionResult>("metadata",
                                  [](const DetectionResult& r) {
                                    Dict<MetadataValue> metadata;
                                    // Only pointers are stored here, in the map's iteration order.
                                    // The values are converted when the dict is built for the
                                    // property read.
                                    for (const auto& [key, value] : r.metadata) metadata.items.emplace_back(key, MetadataValue{&value});
                                    return metadata;
                                  })),
    no_methods(), [](const DetectionResult& r) {
      // Metadata appears only as a key count, so two entries read "metadata=<2 keys>".
      return "DetectionResult(content_type=\"" + std::string(transforms::detection::content_type_name(r.content_type)) +
             "\", confidence=" + format_shortest(r.confidence) + ", metadata=<" + std::to_string(r.metadata.size()) +
             " keys>)";
    });

const auto kDetectContentType = function(
    "detect_content_type",
    "What the content is: json_array, source_code, search, build, diff, html or text. The learned\n"
    "file-type model answers first when ONNX Runtime can be found; then a unified-diff check; then\n"
    "text. Confidence is 1.0 and metadata is empty.",
    params(arg<Text>("content")),
    [](std::string_view content) {
      // Confidence is fixed at 1.0 and metadata is left empty whatever detect returns.
      return DetectionResult{transforms::detection::detect(content), 1.0, {}};
    },
    Lock::kRelease);

const auto kIsJsonArrayOfDicts = function(
    "is_json_array_of_dicts", "True when the content is a JSON array of one or more objects.",
    params(arg<Text>("content")),
    [](std::string_view content) { return transforms::content_detector::is_json_array_of_dicts(content); },
    Lock::kRelease);

}  // namespace

int add_detection_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_detect_content_type(PyObject* module) { return add_function<kDetectContentType>(module); }
int add_is_json_array_of_dicts(PyObject* module) { return add_function<kIsJsonArrayOfDicts>(module); }

}  // namespace pendrel::py
