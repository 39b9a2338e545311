// Host surface of the live zone: compress_openai_responses_live_zone.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Adds compress_openai_responses_live_zone to the module: 0, or -1 with an
// exception set. The module calls it in its published order (lib.cc).
int add_compress_openai_responses_live_zone(PyObject* module);

}  // namespace pendrel::py
