/*
 * Implements the argument converters declared in convert.h. Each from_python checks the Python
 * object's type and extracts the native value; on failure it leaves a Python exception set and
 * returns false. Each default_text renders a default value for a signature. The two list
 * converters share for_each_item, which rejects str and anything is_sequence refuses, then feeds
 * items one at a time to a callback and stops at the first failure. is_sequence falls back to
 * collections.abc.Sequence, obtained through the process-wide abc_sequence holder.
 */
#include "bindings/convert.h"

#include "bindings/process_object.h"
#include "core/common/number_format.h"

namespace pendrel::py {
namespace {

// The one text the interpreter produces for a str given where a list is
// expected: a str is a sequence, but never taken as a list of items.
void raise_str_for_list(const char* what) {
  PyErr_Format(PyExc_TypeError, "'str' object cannot be used as %s", what);
}

// Iterates a sequence (not a str) calling `item(PyObject* borrowed_or_owned)`.
template <class OnItem>
bool for_each_item(PyObject* object, const char* what, OnItem&& on_item) {
  if (PyUnicode_Check(object)) {
    raise_str_for_list(what);
    return false;
  }
  // is_sequence returns -1 with an exception already set, so the error passes straight up; 0 means
  // a plain type mismatch.
  const int sequence = is_sequence(object);
  if (sequence < 0) return false;
  if (sequence == 0) {
    raise_type_mismatch(object, "Sequence");
    return false;
  }
  // A size of -1 means the interpreter has already raised, for example for an object without a
  // length.
  const Py_ssize_t size = PySequence_Size(object);
  if (size < 0) return false;
  for (Py_ssize_t i = 0; i < size; ++i) {
    // GetItem returns a new reference, which Ref drops after each item. A null result stops the
    // loop with the interpreter's exception in place.
    Ref item(PySequence_GetItem(object, i));
    if (!item || !on_item(item.get())) return false;
  }
  return true;
}

// Only double quotes and backslashes are escaped, each with a preceding backslash, so a"b becomes
// "a\"b". Every other byte, newlines included, is copied as is.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// collections.abc.Sequence, for sequences known only by registration.
constinit ProcessObject abc_sequence;

}  // namespace

int is_sequence(PyObject* object) {
  // The interpreter's own check accepts list, tuple and the like without touching the abc import.
  if (PySequence_Check(object)) return 1;
  PyObject* sequence_type = abc_sequence.get([] { return import_attribute("collections.abc", "Sequence"); });
  if (sequence_type == nullptr) return -1;
  // PyObject_IsInstance already returns 1, 0 or -1 with an exception set, which is the contract of
  // is_sequence.
  return PyObject_IsInstance(object, sequence_type);
}

bool Text::from_python(PyObject* object, value_type& out) {
  if (!PyUnicode_Check(object)) {
    raise_type_mismatch(object, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return false;
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

std::string Text::default_text(value_type value) { return quoted(value); }

bool Bytes::from_python(PyObject* object, value_type& out) {
  if (!PyBytes_Check(object)) {
    raise_type_mismatch(object, "bytes");
    return false;
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return false;
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

std::string Bytes::default_text(value_type value) {
  std::string text = "b";
  text += quoted(value);
  return text;
}

bool Float::from_python(PyObject* object, value_type& out) {
  const double value = PyFloat_AsDouble(object);
  // -1.0 is both the error marker and a valid value, so only a pending exception marks a failure.
  if (value == -1.0 && PyErr_Occurred()) return false;
  out = value;
  return true;
}

std::string Float::default_text(value_type value) { return format_python_repr(value); }

bool OptionalFloat::from_python(PyObject* object, value_type& out) {
  // None is checked first because Float would reject it with a TypeError.
  if (object == Py_None) {
    out.reset();
    return true;
  }
  double value = 0.0;
  if (!Float::from_python(object, value)) return false;
  out = value;
  return true;
}

std::string OptionalFloat::default_text(value_type value) {
  return value ? format_python_repr(*value) : "None";
}

bool Flag::from_python(PyObject* object, value_type& out) {
  // Identity against the two singletons means 1, 0 and other truthy objects are rejected.
  if (object != Py_True && object != Py_False) {
    raise_type_mismatch(object, "bool");
    return false;
  }
  out = object == Py_True;
  return true;
}

std::string Flag::default_text(value_type value) { return value ? "True" : "False"; }

bool Count::from_python(PyObject* object, value_type& out) {
  // __index__ accepts int-like objects and rejects float with a TypeError before any range check
  // runs.
  Ref index(PyNumber_Index(object));
  if (!index) return false;
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // All bits set is the error marker and also the largest valid count, so a pending exception
  // decides. A negative value ends here with OverflowError.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = value;
  return true;
}

std::string Count::default_text(value_type value) { return std::to_string(value); }

bool PairList::from_python(PyObject* object, value_type& out) {
  // Clearing first drops stale items from a reused vector. On failure, out keeps the pairs
  // converted before the bad item.
  out.clear();
  return for_each_item(object, "a list of pairs", [&](PyObject* item) {
    if (!PyTuple_Check(item)) {
      raise_type_mismatch(item, "tuple");
      return false;
    }
    const Py_ssize_t size = PyTuple_Size(item);
    if (size != 2) {
      PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd", size);
      return false;
    }
    std::string_view first, second;
    if (!Text::from_python(PyTuple_GetItem(item, 0), first) ||
        !Text::from_python(PyTuple_GetItem(item, 1), second)) {
      return false;
    }
    // The strings are copied because the views point into items whose references end with this
    // callback.
    out.emplace_back(std::string(first), std::string(second));
    return true;
  });
}

// A non-empty default list is shown as "..." rather than spelled out.
std::string PairList::default_text(const value_type& value) { return value.empty() ? "[]" : "..."; }

bool TextList::from_python(PyObject* object, value_type& out) {
  out.clear();
  return for_each_item(object, "a list of str", [&](PyObject* item) {
    std::string_view text;
    if (!Text::from_python(item, text)) return false;
    out.emplace_back(text);
    return true;
  });
}

std::string TextList::default_text(const value_type& value) { return value.empty() ? "[]" : "..."; }

}  // namespace pendrel::py
