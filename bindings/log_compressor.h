// Host surface of the log compressor: LogCompressorConfig,
// LogCompressionResult, LogCompressor and detect_log_format.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Each adds one class or function to the module: 0, or -1 with an exception
// set. The module calls them in its published order (lib.cc).
int add_log_compressor_config(PyObject* module);
int add_log_compression_result(PyObject* module);
int add_log_compressor(PyObject* module);
int add_detect_log_format(PyObject* module);

}  // namespace pendrel::py
