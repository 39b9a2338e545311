// Conversions between Python objects and native values.
//
// Arguments: one converter per parameter type. A converter names the native
// type it produces, the owned form used when the call releases the
// interpreter lock, how a default value is written in a signature, and
// `from_python`, which returns false with a Python exception set on failure.
//
// Results: `to_python` overloads turn native values into new references.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/errors.h"
#include "bindings/python.h"

namespace pendrel::py {

// ---------------------------------------------------------------- arguments

// `str` (and subclasses) as its UTF-8 bytes. A view into the string's own
// UTF-8 buffer, valid while the argument lives; a string with a lone surrogate
// fails with the interpreter's UnicodeEncodeError.
struct Text {
  using value_type = std::string_view;
  using owned_type = std::string;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(value_type value);
};

// `bytes` (and subclasses) only.
struct Bytes {
  using value_type = std::string_view;
  using owned_type = std::string;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(value_type value);
};

// Whatever the interpreter's float conversion accepts.
struct Float {
  using value_type = double;
  using owned_type = double;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(value_type value);
};

// None, or as Float.
struct OptionalFloat {
  using value_type = std::optional<double>;
  using owned_type = value_type;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(value_type value);
};

// True or False only: an integer is not a flag.
struct Flag {
  using value_type = bool;
  using owned_type = bool;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(value_type value);
};

// A non-negative integer (anything with __index__), as unsigned 64 bits.
// Negative or too large values raise the interpreter's OverflowError.
struct Count {
  using value_type = std::uint64_t;
  using owned_type = std::uint64_t;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(value_type value);
};

// Any sequence object except `str`, each item a 2-tuple of `str`.
struct PairList {
  using value_type = std::vector<std::pair<std::string, std::string>>;
  using owned_type = value_type;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(const value_type& value);
};

// Any sequence object except `str`, each item a `str`.
struct TextList {
  using value_type = std::vector<std::string>;
  using owned_type = value_type;
  static bool from_python(PyObject* object, value_type& out);
  static std::string default_text(const value_type& value);
};

// True when `object` is a sequence: it passes the interpreter's sequence
// check or is registered as collections.abc.Sequence. -1 with an exception
// set on error (including a failed import of collections.abc).
int is_sequence(PyObject* object);

// ------------------------------------------------------------------ results

// A native value that becomes `bytes` rather than `str`.
struct RawBytes {
  std::string data;
};

// A list of key-value pairs that becomes a `dict` filled in this order.
template <class V>
struct Dict {
  std::vector<std::pair<std::string, V>> items;
};

// A native map (std::map and the like): anything with a key and a mapped type.
template <class T>
concept NativeMap = requires {
  typename T::key_type;
  typename T::mapped_type;
};

// True for every native record that has a Python class of its own (see
// classes.h); such values convert to a new instance of that class.
template <class T>
struct BoundClass : std::false_type {};

template <class T>
  requires BoundClass<std::decay_t<T>>::value
PyObject* to_python(T&& value);

inline PyObject* to_python(std::monostate) { Py_RETURN_NONE; }
inline PyObject* to_python(bool value) { return PyBool_FromLong(value ? 1 : 0); }
inline PyObject* to_python(std::string_view value) {
  return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}
inline PyObject* to_python(const std::string& value) { return to_python(std::string_view(value)); }
inline PyObject* to_python(const char* value) { return to_python(std::string_view(value)); }
inline PyObject* to_python(const RawBytes& value) {
  return PyBytes_FromStringAndSize(value.data.data(), static_cast<Py_ssize_t>(value.data.size()));
}
inline PyObject* to_python(double value) { return PyFloat_FromDouble(value); }
inline PyObject* to_python(float value) { return PyFloat_FromDouble(static_cast<double>(value)); }

template <std::integral T>
  requires(!std::same_as<T, bool>)
PyObject* to_python(T value) {
  if constexpr (std::is_signed_v<T>) return PyLong_FromLongLong(static_cast<long long>(value));
  return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
}

template <class T>
PyObject* to_python(const std::optional<T>& value);
template <class T>
PyObject* to_python(const std::vector<T>& values);
template <class... Ts>
PyObject* to_python(const std::tuple<Ts...>& values);
template <class A, class B>
PyObject* to_python(const std::pair<A, B>& values);
template <class V>
PyObject* to_python(const Dict<V>& map);
template <NativeMap Map>
PyObject* to_python(const Map& map);

template <class T>
PyObject* to_python(const std::optional<T>& value) {
  if (!value) Py_RETURN_NONE;
  return to_python(*value);
}

template <class T>
PyObject* to_python(const std::vector<T>& values) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = to_python(values[i]);
    if (item == nullptr) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals
  }
  return list.release();
}

template <class Tuple, std::size_t... I>
PyObject* tuple_to_python(const Tuple& values, std::index_sequence<I...>) {
  Ref tuple(PyTuple_New(sizeof...(I)));
  if (!tuple) return nullptr;
  bool ok = true;
  ((ok = ok && [&] {
     PyObject* item = to_python(std::get<I>(values));
     if (item == nullptr) return false;
     PyTuple_SetItem(tuple.get(), I, item);  // steals
     return true;
   }()),
   ...);
  return ok ? tuple.release() : nullptr;
}

template <class... Ts>
PyObject* to_python(const std::tuple<Ts...>& values) {
  return tuple_to_python(values, std::index_sequence_for<Ts...>{});
}

template <class A, class B>
PyObject* to_python(const std::pair<A, B>& values) {
  return tuple_to_python(values, std::index_sequence<0, 1>{});
}

// A new dict filled from key-value pairs in their iteration order.
template <class Pairs>
PyObject* dict_from_pairs(const Pairs& pairs) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : pairs) {
    Ref py_key(to_python(key));
    Ref py_value(to_python(value));
    if (!py_key || !py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return nullptr;
  }
  return dict.release();
}

template <class V>
PyObject* to_python(const Dict<V>& map) {
  return dict_from_pairs(map.items);
}

template <NativeMap Map>
PyObject* to_python(const Map& map) {
  return dict_from_pairs(map);
}

}  // namespace pendrel::py
