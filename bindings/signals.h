// Host functions of the keyword signals: score_line,
// content_has_error_indicators, keyword_registry_snapshot.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

PyMethodDef* score_line_def();
PyMethodDef* content_has_error_indicators_def();
PyMethodDef* keyword_registry_snapshot_def();

}  // namespace pendrel::py
