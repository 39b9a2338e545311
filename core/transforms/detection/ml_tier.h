// The learned file-type tier: the first tier of the production detection
// chain. It classifies content with the embedded file-type model on ONNX
// Runtime (loaded at run time; see core/platform/onnxruntime.h) and maps the
// model's label onto a ContentType.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/transforms/detection/content_type.h"

namespace pendrel::transforms::detection {

// Why the tier gave no answer. `text` is the whole error text, one of:
//   "magika session init failed: " + the session build's error text
//   "magika inference failed: " + the classifier's error text
//   "magika session lock poisoned"
// The session build's failure is final for the process: every later call
// returns the same session-init error at once.
struct TierError {
  std::string text;
};

// A content type, or the reason the tier could not answer.
using ClassifyResult = std::variant<ContentType, TierError>;

// Classifies `text` (any bytes; it need not be valid UTF-8) with the learned
// model. Empty text gives kText without touching the session. The first
// non-empty call builds the process-wide session (library search and load on
// this thread, then the session on a helper thread "magika-init" under the
// time limit of PENDREL_MAGIKA_INIT_TIMEOUT_SECS). Inference is serialised by
// one process-wide mutex. Thread-safe; never throws.
ClassifyResult classify(std::string_view text);

// The classifier's label for `text` ("python", "json", "txt", "unknown",
// ... as the published classifier names them), or the tier error; classify()
// is this label mapped by content_type_for_label(). Empty text gives "empty"
// without touching the session. Same threads and session as classify().
std::variant<std::string, TierError> classify_label(std::string_view text);

// The content type for a classifier label (exact, lower-case): "json" and
// "jsonl" are kJsonArray, "diff" kDiff, "html" and "xml" kHtml, the labels of
// programming and configuration languages kSourceCode, anything else kText.
ContentType content_type_for_label(std::string_view label);

}  // namespace pendrel::transforms::detection
