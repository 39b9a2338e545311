// The extension module pendrel._core: initialisation.
//
// Multi-phase initialisation with a single exec slot. The exec step installs
// the logging bridge, then adds `hello` and every class and function in a
// fixed order. Nothing else runs at import: every cache is built on first use.
#include "bindings/detection.h"
#include "bindings/diff_compressor.h"
#include "bindings/errors.h"
#include "bindings/frame.h"
#include "bindings/live_zone.h"
#include "bindings/log_compressor.h"
#include "bindings/logging_bridge.h"
#include "bindings/python.h"
#include "bindings/search_compressor.h"
#include "bindings/signals.h"
#include "bindings/tag_protector.h"
#include "bindings/smart_crusher.h"
#include "bindings/text_crusher.h"

namespace pendrel::py {
namespace {

const auto kHello = function(
    "hello", "Returns \"pendrel-core\": a check that the native module loads and links.", params(),
    [] { return std::string("pendrel-core"); });

int add_hello(PyObject* module) { return add_function<kHello>(module); }

// Everything the module adds, in its published order: `hello`, then every
// class and function. A new class or function takes its place here; the
// package's exports follow from the module.
using AddToModule = int (*)(PyObject* module);
constexpr AddToModule kModuleContents[] = {
    add_hello,
    add_diff_compressor_config,
    add_diff_compression_result,
    add_diff_compressor_stats,
    add_diff_compressor,
    add_search_compressor_config,
    add_search_compression_result,
    add_search_compressor,
    add_parse_search_lines,
    add_smart_crusher_config,
    add_crush_result,
    add_smart_crusher,
    add_text_crusher_config,
    add_text_crusher_result,
    add_text_crusher,
    add_detection_result,
    add_log_compressor_config,
    add_log_compression_result,
    add_log_compressor,
    add_detect_log_format,
    add_protect_tags,
    add_restore_tags,
    add_is_html_tag,
    add_known_html_tag_names,
    add_detect_content_type,
    add_is_json_array_of_dicts,
    add_score_line,
    add_content_has_error_indicators,
    add_keyword_registry_snapshot,
    add_compress_openai_responses_live_zone,
};

// Type objects, compiled patterns and the logging bridge are process-wide,
// so the module can live in one interpreter only: importing it into a
// sub-interpreter fails cleanly instead of sharing those objects.
bool first_interpreter() {
  static PyInterpreterState* const owner = PyInterpreterState_Get();
  if (owner == PyInterpreterState_Get()) return true;
  PyErr_SetString(PyExc_ImportError, "pendrel._core can only be imported in one interpreter per process");
  return false;
}

int exec_module(PyObject* module) {
  if (!first_interpreter()) return -1;
  if (!install_logging_bridge()) {
    PyErr_Clear();
    PyErr_SetString(PyExc_ImportError, "Failed to initialize python logging");
    return -1;
  }
  if (panic_exception_type() == nullptr) return -1;
  for (AddToModule add : kModuleContents) {
    if (add(module) < 0) return -1;
  }
  return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "",       // an empty module docstring
    0,        // no per-module state
    nullptr,  // no method table: exec adds everything
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace pendrel::py

PyMODINIT_FUNC PyInit__core() { return PyModuleDef_Init(&pendrel::py::module_definition); }
