// Host surface of the search compressor: SearchCompressorConfig,
// SearchCompressionResult, SearchCompressor and parse_search_lines.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

int add_search_compressor_config(PyObject* module);
int add_search_compression_result(PyObject* module);
int add_search_compressor(PyObject* module);
PyMethodDef* parse_search_lines_def();

}  // namespace pendrel::py
