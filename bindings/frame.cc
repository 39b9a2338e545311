/*
 * Holds the non-template half of the call frame. It binds positional and keyword arguments to
 * parameter slots using the interpreter's own error wording, turns tuple-and-dict calls into the
 * same vectorcall layout, and adds a function object to a module. bind_tuple_arguments builds a
 * flat argument array and a keyword-name tuple and then defers to bind_arguments, so both calling
 * conventions share one set of checks.
 */
#include "bindings/frame.h"

#include <string>

namespace pendrel::py {
namespace {

std::string plural(std::size_t n, const char* word) {
  // plural(1, "argument") gives "1 argument"; a count of 0 or 2 appends an s.
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'" as the interpreter lists names.
std::string list_names(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

void raise_too_many_positional(const char* display_name, std::size_t total, std::size_t required,
                               std::size_t given) {
  std::string takes;
  // With 2 parameters, 1 of them required, and 3 given, this reads "f() takes from 1 to 2
  // positional arguments but 3 were given".
  if (required == total) {
    takes = plural(total, "positional argument");
  } else {
    takes = "from " + std::to_string(required) + " to " + plural(total, "positional argument");
  }
  PyErr_Format(PyExc_TypeError, "%s takes %s but %zu %s given", display_name, takes.c_str(), given,
               given == 1 ? "was" : "were");
}

}  // namespace

bool bind_arguments(const char* display_name, std::span<const char* const> names,
                    std::size_t required_count, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots) {
  const std::size_t positional = static_cast<std::size_t>(nargs);
  if (positional > names.size()) {
    raise_too_many_positional(display_name, names.size(), required_count, positional);
    return false;
  }
  // Slots must arrive all null, because a null slot is how the keyword and missing-argument checks
  // below tell that a parameter was not given.
  for (std::size_t i = 0; i < positional; ++i) slots[i] = args[i];

  const Py_ssize_t keyword_count = kwnames ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GetItem(kwnames, k);
    std::size_t index = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (PyUnicode_CompareWithASCIIString(keyword, names[i]) == 0) {
        index = i;
        break;
      }
    }
    if (index == names.size()) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", display_name, keyword);
      return false;
    }
    // Catches a keyword that names a parameter already filled by position, e.g. f(1, a=2) when a
    // is the first parameter.
    if (slots[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", display_name, names[index]);
      return false;
    }
    // In vectorcall form the keyword values follow the positional ones in args, in kwnames order,
    // hence the nargs + k offset.
    slots[index] = args[nargs + k];
  }

  // Parameters without a default come first, so the required ones are the
  // first `required_count` names.
  std::vector<const char*> missing;
  // Optional parameters left null are not errors; conversion later fills them from their defaults.
  for (std::size_t i = 0; i < required_count; ++i) {
    if (slots[i] == nullptr) missing.push_back(names[i]);
  }
  if (!missing.empty()) {
    const std::string what = plural(missing.size(), "required positional argument");
    PyErr_Format(PyExc_TypeError, "%s missing %s: %s", display_name, what.c_str(),
                 list_names(missing).c_str());
    return false;
  }
  return true;
}

bool bind_tuple_arguments(const char* display_name, std::span<const char* const> names,
                          std::size_t required_count, PyObject* args, PyObject* kwargs,
                          PyObject** slots) {
  const Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  const Py_ssize_t nkw = kwargs ? PyDict_Size(kwargs) : 0;
  // Positional values come first, then keyword values in dict iteration order, which is the same
  // order their names go into kwnames.
  std::vector<PyObject*> flat(static_cast<std::size_t>(nargs + nkw));
  for (Py_ssize_t i = 0; i < nargs; ++i) flat[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
  Ref kwnames;
  if (nkw > 0) {
    kwnames = Ref(PyTuple_New(nkw));
    if (!kwnames) return false;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    Py_ssize_t k = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s keywords must be strings", display_name);
        return false;
      }
      // PyTuple_SetItem steals a reference, so one is added to leave the dict's own reference
      // intact.
      Py_INCREF(key);
      PyTuple_SetItem(kwnames.get(), k, key);
      flat[static_cast<std::size_t>(nargs + k)] = value;
      ++k;
    }
  }
  // The dict and tuple keep every object alive for the whole call.
  return bind_arguments(display_name, names, required_count, flat.data(), nargs, kwnames.get(), slots);
}

int add_function(PyObject* module, PyMethodDef* def) {
  Ref module_name(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  // The module's name becomes the function's __module__. No self object is bound, which matches
  // the unused module parameter of function_entry.
  Ref function(PyCFunction_NewEx(def, nullptr, module_name.get()));
  if (!function) return -1;
  // PyModule_AddObjectRef does not steal, so the module takes its own reference and the Ref
  // releases ours.
  return PyModule_AddObjectRef(module, def->ml_name, function.get());
}

}  // namespace pendrel::py
