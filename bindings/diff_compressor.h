// Host surface of the diff compressor: DiffCompressorConfig,
// DiffCompressionResult, DiffCompressorStats and DiffCompressor.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Each adds one class or function to the module: 0, or -1 with an exception
// set. The module calls them in its published order (lib.cc).
int add_diff_compressor_config(PyObject* module);
int add_diff_compression_result(PyObject* module);
int add_diff_compressor_stats(PyObject* module);
int add_diff_compressor(PyObject* module);

}  // namespace pendrel::py
