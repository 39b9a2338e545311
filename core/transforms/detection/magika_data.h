// The learned file-type model embedded in the library at build time.
#pragma once

#include <string_view>

namespace pendrel::transforms::detection {

// The blob written by cmake/embed_data.py (format "raw") from the pinned
// magika release, with the sections "model" (the ONNX model), "config" (its
// JSON configuration) and "content_types" (the JSON content-type knowledge
// base). Read-only, valid for the life of the process.
std::string_view embedded_magika_model();

}  // namespace pendrel::transforms::detection
