// Host functions of the keyword signals: score_line,
// content_has_error_indicators, keyword_registry_snapshot.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Each adds one class or function to the module: 0, or -1 with an exception
// set. The module calls them in its published order (lib.cc).
int add_score_line(PyObject* module);
int add_content_has_error_indicators(PyObject* module);
int add_keyword_registry_snapshot(PyObject* module);

}  // namespace pendrel::py
