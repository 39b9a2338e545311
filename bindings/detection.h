// Host surface of content detection: DetectionResult, detect_content_type
// and is_json_array_of_dicts.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Each adds one class or function to the module: 0, or -1 with an exception
// set. The module calls them in its published order (lib.cc).
int add_detection_result(PyObject* module);
int add_detect_content_type(PyObject* module);
int add_is_json_array_of_dicts(PyObject* module);

}  // namespace pendrel::py
