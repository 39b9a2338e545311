// Host surface of the log compressor: LogCompressorConfig,
// LogCompressionResult, LogCompressor and detect_log_format.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

int add_log_compressor_config(PyObject* module);
int add_log_compression_result(PyObject* module);
int add_log_compressor(PyObject* module);
PyMethodDef* detect_log_format_def();

}  // namespace pendrel::py
