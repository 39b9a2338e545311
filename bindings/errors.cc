/*
 * Creates the PanicException type lazily, once per process, and offers helpers that set or adjust
 * the pending Python exception. They raise a panic, attach a parameter note or raise a
 * type-mismatch TypeError. When a helper cannot build its own objects, it returns with that
 * failure pending and raises nothing else.
 */
#include "bindings/errors.h"

#include "bindings/process_object.h"

namespace pendrel::py {
namespace {

// constinit puts the holder in place before any code runs, so the type is created by the first
// call to panic_exception_type and not during static initialisation.
constinit ProcessObject panic_type;

}  // namespace

PyObject* panic_exception_type() {
  return panic_type.get([] {
    return PyErr_NewExceptionWithDoc(
        "pendrel._core.PanicException",
        "A broken internal invariant of the native core. Report it as a bug; it is not an input error.",
        PyExc_BaseException, nullptr);
  });
}

void raise_panic(const std::string& message) {
  PyObject* type = panic_exception_type();
  if (type == nullptr) return;  // the creation error stays pending
  const std::string text = message.empty() ? "internal error in the native core" : message;
  Ref value(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!value) return;
  PyErr_SetObject(type, value.get());
}

void add_parameter_note(const char* parameter) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // PyErr_Fetch clears the indicator, so every path below must end in PyErr_Restore or the
  // original error is lost.
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  // Normalising turns a lazily stored value into a real exception instance, which is what carries
  // add_note where notes are supported.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
    Ref note(PyUnicode_FromFormat("while processing '%s'", parameter));
    Ref ignored(note ? PyObject_CallMethod(value, "add_note", "O", note.get()) : nullptr);
    if (!ignored) PyErr_Clear();  // a failing note never replaces the real error
  }
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  PyErr_Restore(type, value, traceback);
}

std::string type_name_of(PyObject* value) {
  Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
  Py_ssize_t size = 0;
  const char* text = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  // Reached when __name__ cannot be read or is not a string. The lookup error is cleared so the
  // caller gets "?" with no exception pending.
  if (text == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return std::string(text, static_cast<std::size_t>(size));
}

void raise_type_mismatch(PyObject* value, const char* expected_type) {
  if (value == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected_type);
    return;
  }
  const std::string actual = type_name_of(value);
  PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", actual.c_str(), expected_type);
}

}  // namespace pendrel::py
