// Forwards the core's structured log events to the host's `logging` package.
//
// Each event becomes one LogRecord on the logger named after the event's
// target with "::" replaced by "." (so "pendrel::smart_crusher" logs to
// "pendrel.smart_crusher"), built with makeRecord (source file and line of
// the emitting code) and passed to the logger's handle(). DEBUG is the most
// verbose level forwarded. The logger and its enabled levels are looked up
// once per target and cached for the life of the process. Works from threads
// that do not hold the interpreter lock: it takes the lock for each record.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Imports `logging` and makes the bridge the core's log sink. Returns false
// with an exception set if `logging` cannot be imported.
bool install_logging_bridge();

}  // namespace pendrel::py
