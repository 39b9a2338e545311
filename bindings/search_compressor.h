// Host surface of the search compressor: SearchCompressorConfig,
// SearchCompressionResult, SearchCompressor and parse_search_lines.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Each adds one class or function to the module: 0, or -1 with an exception
// set. The module calls them in its published order (lib.cc).
int add_search_compressor_config(PyObject* module);
int add_search_compression_result(PyObject* module);
int add_search_compressor(PyObject* module);
int add_parse_search_lines(PyObject* module);

}  // namespace pendrel::py
