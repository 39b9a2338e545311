// Python objects kept for the life of the process.
//
// Such an object is created on first use with the interpreter lock held and
// stored after an explicit null check, never by a function-local static
// initialiser: creating it may import a module, an import can release the
// lock, and a second thread that then waits on the C++ initialisation guard
// while holding the lock would never let the first one finish. A failed
// creation stores nothing and leaves its exception set; the next use tries
// again.
//
//   constinit ProcessObject abc_sequence;
//   PyObject* type = abc_sequence.get([] { return import_attribute("collections.abc", "Sequence"); });
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

class ProcessObject {
 public:
  constexpr ProcessObject() = default;
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;

  // The object (borrowed, alive until the process ends), created by
  // `create()` on first use; `create` returns a new reference, or null with
  // an exception set. Null with that exception set when creation fails.
  // Call with the interpreter lock held.
  template <class Create>
  PyObject* get(Create&& create) {
    if (object_ != nullptr) return object_;
    PyObject* created = create();
    if (created == nullptr) return nullptr;
    // `create` may have let another thread run and store its object first:
    // every caller gets the one that was stored.
    if (object_ != nullptr) {
      Py_DECREF(created);
      return object_;
    }
    object_ = created;
    return object_;
  }

 private:
  PyObject* object_ = nullptr;  // strong; never released
};

// `module.name` as a new reference; null with an exception set when the
// import or the attribute lookup fails.
inline PyObject* import_attribute(const char* module, const char* name) {
  Ref imported(PyImport_ImportModule(module));
  return imported ? PyObject_GetAttrString(imported.get(), name) : nullptr;
}

}  // namespace pendrel::py
