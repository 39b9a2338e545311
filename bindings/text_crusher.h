// Host surface of the prose compressor: TextCrusherConfig, TextCrusherResult
// and TextCrusher.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Each adds one class to the module: 0, or -1 with an exception set. The
// module calls them in its published order (lib.cc).
int add_text_crusher_config(PyObject* module);
int add_text_crusher_result(PyObject* module);
int add_text_crusher(PyObject* module);

}  // namespace pendrel::py
