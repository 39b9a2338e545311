// Python classes over native records.
//
// A class is declared as data: its name and docstring, an optional
// constructor (a Callable whose core returns the native record), read-only
// properties (each builds a fresh Python object from the native field on
// every read), methods, static constructors and an optional __repr__. The
// type object is a heap type built from a PyType_Spec once per process.
// Configuration classes are declared as a table of fields instead
// (config_class.h), which gives all of these from one entry per field.
//
//   const auto kCompressorClass = py::class_decl<LogCompressor>(
//       "LogCompressor", "Reduces build and test logs.", py::kFinal,
//       py::constructor<LogCompressor>("LogCompressor",
//           py::params(py::arg<py::OptionalConfig<kConfigClass>>("config", LogCompressorConfig{})),
//           [](const LogCompressorConfig& config) { return LogCompressor(config); }),
//       py::no_properties(), py::methods(py::method("LogCompressor", "compress", ...)), py::no_repr());
//   PyTypeObject* type = py::type_object<kCompressorClass>();
#pragma once

#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/frame.h"
#include "bindings/process_object.h"

namespace pendrel::py {

// Instance layout: the object header followed by the native record.
template <class Native>
struct Instance {
  PyObject header;
  Native value;
};

template <class Native>
const Native& native_of(PyObject* self) {
  return reinterpret_cast<Instance<Native>*>(self)->value;
}

// The type object of each bound native record, set when the class is built.
template <class Native>
inline PyTypeObject* bound_type = nullptr;

// Allocates an instance of `type` and moves `value` into it.
template <class Native>
PyObject* make_instance(PyTypeObject* type, Native&& value) {
  if (type == nullptr) {
    raise_panic("class used before its type object was built");
    return nullptr;
  }
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&reinterpret_cast<Instance<Native>*>(self)->value) Native(std::move(value));
  return self;
}

template <class T>
  requires BoundClass<std::decay_t<T>>::value
PyObject* to_python(T&& value) {
  using Native = std::decay_t<T>;
  return make_instance<Native>(bound_type<Native>, Native(std::forward<T>(value)));
}

// ------------------------------------------------------------ declarations

struct NoConstructor {};
struct NoRepr {};

enum ClassFlags : unsigned { kFinal = 0, kSubclassable = 1 };

template <class Getter>
struct Property {
  const char* name;
  const char* doc;
  Getter get;
};

template <class Native, class Field>
auto property(const char* name, Field Native::*field, const char* doc = nullptr) {
  auto get = [field](const Native& native) -> const Field& { return native.*field; };
  return Property<decltype(get)>{name, doc, get};
}

template <class Native, class Getter>
auto property(const char* name, Getter get, const char* doc = nullptr) {
  return Property<Getter>{name, doc, std::move(get)};
}

template <class... Ps>
std::tuple<Ps...> properties(Ps... items) {
  return {std::move(items)...};
}
inline std::tuple<> no_properties() { return {}; }

template <class C>
struct Method {
  C callable;
};
template <class C>
struct StaticMethod {
  C callable;
};

// A method whose core receives `const Native&` before its arguments.
template <class Core, class... Converters>
auto method(const char* class_name, const char* name, const char* doc,
            std::tuple<Param<Converters>...> parameters, Core core, Lock lock = Lock::kHold) {
  auto callable = make_callable(name, std::string(class_name) + "." + name, doc, lock,
                                std::move(parameters), std::move(core), /*instance_method=*/true);
  return Method<decltype(callable)>{std::move(callable)};
}

// A static method (e.g. an alternative constructor).
template <class Core, class... Converters>
auto static_method(const char* class_name, const char* name, const char* doc,
                   std::tuple<Param<Converters>...> parameters, Core core) {
  auto callable = make_callable(name, std::string(class_name) + "." + name, doc, Lock::kHold,
                                std::move(parameters), std::move(core));
  return StaticMethod<decltype(callable)>{std::move(callable)};
}

template <class... Ms>
std::tuple<Ms...> methods(Ms... items) {
  return {std::move(items)...};
}
inline std::tuple<> no_methods() { return {}; }
inline NoRepr no_repr() { return {}; }

// The constructor of a class: its core returns the native record.
template <class Native, class Core, class... Converters>
auto constructor(const char* class_name, std::tuple<Param<Converters>...> parameters, Core core) {
  return make_callable(class_name, class_name, "", Lock::kHold, std::move(parameters), std::move(core));
}

template <class Native, class Ctor, class Props, class Methods, class Repr>
struct ClassDecl {
  using native_type = Native;
  const char* name;
  const char* doc;
  unsigned flags;
  Ctor constructor;
  Props properties;
  Methods methods;
  Repr repr;
};

template <class Native, class Ctor, class Props, class Methods, class Repr>
auto class_decl(const char* name, const char* doc, unsigned flags, Ctor ctor, Props props, Methods ms,
                Repr repr) {
  return ClassDecl<Native, Ctor, Props, Methods, Repr>{name,           doc,           flags,          std::move(ctor),
                                                       std::move(props), std::move(ms), std::move(repr)};
}

// ------------------------------------------------------------------- entries

namespace detail {

template <class M>
inline constexpr bool is_static_method = false;
template <class C>
inline constexpr bool is_static_method<StaticMethod<C>> = true;

template <const auto& Decl>
using NativeOf = typename std::decay_t<decltype(Decl)>::native_type;

template <const auto& Decl>
void dealloc_entry(PyObject* self) {
  using Native = NativeOf<Decl>;
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<Instance<Native>*>(self)->value.~Native();
  auto free_function = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_function(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

template <const auto& Decl>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  using Native = NativeOf<Decl>;
  const auto& ctor = Decl.constructor;
  return ctor.with_converted_tuple(args, kwargs, [&](auto&... values) {
    return guard([&]() -> PyObject* { return make_instance<Native>(type, ctor.core(values...)); });
  });
}

template <const auto& Decl, std::size_t I>
PyObject* getter_entry(PyObject* self, void* /*closure*/) {
  const auto& property = std::get<I>(Decl.properties);
  return guard([&]() -> PyObject* { return to_python(property.get(native_of<NativeOf<Decl>>(self))); });
}

template <const auto& Decl, std::size_t I>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const auto& entry = std::get<I>(Decl.methods);
  const auto& callable = entry.callable;
  if constexpr (is_static_method<std::decay_t<decltype(entry)>>) {
    return callable.with_converted(args, nargs, kwnames,
                                   [&](auto&... values) { return callable.invoke(std::tuple<>{}, values...); });
  } else {
    const auto& native = native_of<NativeOf<Decl>>(self);
    return callable.with_converted(args, nargs, kwnames, [&](auto&... values) {
      return callable.invoke(std::tuple<const NativeOf<Decl>&>(native), values...);
    });
  }
}

template <const auto& Decl>
PyObject* repr_entry(PyObject* self) {
  return guard([&]() -> PyObject* { return to_python(Decl.repr(native_of<NativeOf<Decl>>(self))); });
}

template <const auto& Decl, std::size_t... I>
std::vector<PyGetSetDef> getset_table(std::index_sequence<I...>) {
  std::vector<PyGetSetDef> table = {
      PyGetSetDef{std::get<I>(Decl.properties).name, &getter_entry<Decl, I>, nullptr,
                  std::get<I>(Decl.properties).doc, nullptr}...};
  table.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
  return table;
}

template <class M>
constexpr int method_flags = METH_FASTCALL | METH_KEYWORDS;
template <class C>
constexpr int method_flags<StaticMethod<C>> = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

template <const auto& Decl, std::size_t... I>
std::vector<PyMethodDef> method_table(std::index_sequence<I...>) {
  std::vector<PyMethodDef> table = {PyMethodDef{
      std::get<I>(Decl.methods).callable.name,
      reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<Decl, I>)),
      method_flags<std::decay_t<decltype(std::get<I>(Decl.methods))>>,
      std::get<I>(Decl.methods).callable.doc.c_str()}...};
  table.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  return table;
}

}  // namespace detail

namespace detail {

// A new heap type for the declared class; null with an exception set.
template <const auto& Decl>
PyObject* create_type() {
  using D = std::decay_t<decltype(Decl)>;
  using Native = typename D::native_type;
  constexpr bool has_constructor = !std::is_same_v<std::decay_t<decltype(Decl.constructor)>, NoConstructor>;
  constexpr bool has_repr = !std::is_same_v<std::decay_t<decltype(Decl.repr)>, NoRepr>;
  // The tables must outlive the type, which keeps pointers into them.
  static std::vector<PyGetSetDef> getset =
      getset_table<Decl>(std::make_index_sequence<std::tuple_size_v<decltype(D::properties)>>{});
  static std::vector<PyMethodDef> method_defs =
      method_table<Decl>(std::make_index_sequence<std::tuple_size_v<decltype(D::methods)>>{});
  static std::string qualified_name = std::string("pendrel._core.") + Decl.name;
  static std::string doc = [] {
    if constexpr (has_constructor) {
      return docstring_with_signature(Decl.name, Decl.constructor.parameters, Decl.doc);
    } else {
      return std::string(Decl.doc);
    }
  }();

  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_entry<Decl>)});
  slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});
  slots.push_back({Py_tp_getset, getset.data()});
  slots.push_back({Py_tp_methods, method_defs.data()});
  if constexpr (has_constructor) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_entry<Decl>)});
  if constexpr (has_repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&repr_entry<Decl>)});
  slots.push_back({0, nullptr});

  unsigned flags = Py_TPFLAGS_DEFAULT;
  if (Decl.flags & kSubclassable) flags |= Py_TPFLAGS_BASETYPE;
  if constexpr (!has_constructor) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  PyType_Spec type_spec = {qualified_name.c_str(), static_cast<int>(sizeof(Instance<Native>)), 0, flags,
                           slots.data()};
  return PyType_FromSpec(&type_spec);
}

}  // namespace detail

// The type object of a declared class, built on first use and kept for the
// life of the process (borrowed). Null with an exception set on failure.
template <const auto& Decl>
PyTypeObject* type_object() {
  using Native = typename std::decay_t<decltype(Decl)>::native_type;
  static constinit ProcessObject type;
  auto* object = reinterpret_cast<PyTypeObject*>(type.get(detail::create_type<Decl>));
  if (object != nullptr) bound_type<Native> = object;
  return object;
}

// Adds the class to `module` under its name; -1 with an exception set on failure.
template <const auto& Decl>
int add_class(PyObject* module) {
  PyTypeObject* type = type_object<Decl>();
  if (type == nullptr) return -1;
  return PyModule_AddObjectRef(module, Decl.name, reinterpret_cast<PyObject*>(type));
}

// Converter for an optional configuration argument: None gives the default
// record, an instance of the configuration class (or a subclass) gives a copy
// of its values.
template <const auto& ConfigDecl>
struct OptionalConfig {
  using Native = typename std::decay_t<decltype(ConfigDecl)>::native_type;
  using value_type = Native;
  using owned_type = Native;

  static bool from_python(PyObject* object, value_type& out) {
    if (object == Py_None) {
      out = Native{};
      return true;
    }
    PyTypeObject* type = type_object<ConfigDecl>();
    if (type == nullptr) return false;
    if (!PyObject_TypeCheck(object, type)) {
      raise_type_mismatch(object, ConfigDecl.name);
      return false;
    }
    out = native_of<Native>(object);
    return true;
  }
  static std::string default_text(const value_type&) { return "None"; }
};

}  // namespace pendrel::py
