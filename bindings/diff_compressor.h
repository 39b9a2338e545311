// Host surface of the diff compressor: DiffCompressorConfig,
// DiffCompressionResult, DiffCompressorStats and DiffCompressor.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

int add_diff_compressor_config(PyObject* module);
int add_diff_compression_result(PyObject* module);
int add_diff_compressor_stats(PyObject* module);
int add_diff_compressor(PyObject* module);

}  // namespace pendrel::py
