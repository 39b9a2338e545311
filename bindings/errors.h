// How failures reach the host.
//
// Argument errors are ordinary TypeError/ValueError raised before any work.
// A ContractError from the core becomes ValueError. Any other C++ exception is
// a broken internal invariant and becomes PanicException, a BaseException
// subclass created once per process and deliberately not a module attribute,
// so `except Exception` in the host does not swallow it.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "bindings/python.h"
#include "core/common/fault.h"

namespace pendrel::py {

// The PanicException type (borrowed); created on first use. Null with an
// exception set if it cannot be created.
PyObject* panic_exception_type();

// Sets PanicException(message); an empty message gets a fixed generic text.
void raise_panic(const std::string& message);

// Attaches "while processing '<parameter>'" to the pending exception where the
// interpreter supports notes; leaves the exception as it is otherwise.
void add_parameter_note(const char* parameter);

// TypeError "'int' object is not an instance of 'str'" (for None:
// "'None' is not an instance of 'str'").
void raise_type_mismatch(PyObject* value, const char* expected_type);

// The `__name__` of the value's type, or "?" if it cannot be read.
std::string type_name_of(PyObject* value);

// Runs `fn` (which returns a new reference or null with an exception set) and
// turns any escaping C++ exception into the matching Python exception.
template <class Fn>
PyObject* guard(Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const ContractError& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    raise_panic(error.what());
  } catch (...) {
    raise_panic("");
  }
  return nullptr;
}

}  // namespace pendrel::py
