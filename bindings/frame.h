// The call frame shared by every exported function, method and constructor.
//
// A callable is declared as data: its name, its parameters (each with a
// converter from convert.h and an optional default), whether it releases the
// interpreter lock, and the core operation to run. The frame binds arguments
// by position or keyword with the interpreter's error wording, converts them
// in declaration order (attaching "while processing '<name>'" to the first
// failure), copies text arguments and releases the lock when asked, runs the
// core operation, converts its result, and maps C++ exceptions to Python ones.
//
//   inline const auto kScoreLine = py::function(
//       "score_line", "Score one line.",
//       py::params(py::arg<py::Text>("line"), py::arg<py::Text>("context", "text")),
//       [](std::string_view line, std::string_view context) { ... });
//   ... py::function_def<kScoreLine>() -> PyMethodDef
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/convert.h"
#include "bindings/errors.h"
#include "bindings/python.h"

namespace pendrel::py {

// ------------------------------------------------------------- parameters

template <class Converter>
struct Param {
  using converter = Converter;
  using value_type = typename Converter::value_type;
  const char* name;
  std::optional<value_type> default_value;  // absent: required
  const char* default_text = nullptr;       // overrides the rendered default
};

template <class Converter>
Param<Converter> arg(const char* name) {
  return {name, std::nullopt, nullptr};
}

template <class Converter, class Default>
Param<Converter> arg(const char* name, Default&& default_value, const char* default_text = nullptr) {
  return {name, typename Converter::value_type(std::forward<Default>(default_value)), default_text};
}

template <class... Converters>
std::tuple<Param<Converters>...> params(Param<Converters>... items) {
  return {std::move(items)...};
}

// Binds vectorcall arguments to parameter slots (borrowed; null when not
// given). `display_name` is what error messages call the callable, e.g.
// "score_line()" or "LogCompressor.compress()". Raises TypeError with the
// interpreter's wording and returns false on a binding error.
bool bind_arguments(const char* display_name, std::span<const char* const> names,
                    std::size_t required_count, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots);

// Turns the tuple-and-dict calling convention into vectorcall form and binds.
bool bind_tuple_arguments(const char* display_name, std::span<const char* const> names,
                          std::size_t required_count, PyObject* args, PyObject* kwargs,
                          PyObject** slots);

// "name(a, b=1.0)\n--\n\n<doc>": the interpreter's text-signature convention,
// through which inspect.signature reports parameters and defaults. Instance
// methods start with "$self", which bound methods leave out.
template <class ParamTuple>
std::string docstring_with_signature(const char* name, const ParamTuple& parameters, const char* doc,
                                     bool instance_method = false) {
  std::string out = std::string(name) + (instance_method ? "($self" : "(");
  const auto append = [&](const auto& parameter) {
    if (out.back() != '(') out += ", ";
    out += parameter.name;
    if (!parameter.default_value) return;
    using Converter = typename std::decay_t<decltype(parameter)>::converter;
    out += '=';
    out += parameter.default_text ? std::string(parameter.default_text)
                                  : Converter::default_text(*parameter.default_value);
  };
  std::apply([&](const auto&... p) { (append(p), ...); }, parameters);
  out += ")\n--\n\n";
  out += doc;
  return out;
}

// Runs `fn` with the interpreter lock released and takes it back before
// returning (also when `fn` throws).
template <class Fn>
decltype(auto) without_gil(Fn&& fn) {
  struct Reacquire {
    PyThreadState* state;
    ~Reacquire() { PyEval_RestoreThread(state); }
  } reacquire{PyEval_SaveThread()};
  return fn();
}

enum class Lock { kHold, kRelease };

// A declared callable. `Core` receives the converted arguments (after the
// instance's native value for methods) and returns a native value.
template <class Core, class... Converters>
struct Callable {
  const char* name;
  std::string display_name;    // for error messages: "f()" or "Class.method()"
  std::string doc;             // with the signature line
  Lock lock;
  std::tuple<Param<Converters>...> parameters;
  std::array<const char*, sizeof...(Converters)> names;
  std::size_t required_count;
  Core core;

  // Binds and converts the arguments, then calls `run(values...)`, which
  // returns a new reference. Null with an exception set on failure.
  template <class Run>
  PyObject* with_converted(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Run&& run) const {
    PyObject* slots[sizeof...(Converters) + 1] = {};
    if (!bind_arguments(display_name.c_str(), names, required_count, args, nargs, kwnames, slots)) return nullptr;
    return convert_and_run(slots, std::forward<Run>(run), std::index_sequence_for<Converters...>{});
  }

  template <class Run>
  PyObject* with_converted_tuple(PyObject* args, PyObject* kwargs, Run&& run) const {
    PyObject* slots[sizeof...(Converters) + 1] = {};
    if (!bind_tuple_arguments(display_name.c_str(), names, required_count, args, kwargs, slots)) return nullptr;
    return convert_and_run(slots, std::forward<Run>(run), std::index_sequence_for<Converters...>{});
  }

  // Calls the core operation on converted values (with `self_value` first for
  // methods), honouring the lock policy, and converts the result.
  template <class... Prefix, class... Values>
  PyObject* invoke(std::tuple<Prefix...> prefix, Values&&... values) const {
    return guard([&]() -> PyObject* {
      if (lock == Lock::kHold) {
        return result_to_python(std::apply(
            [&](auto&&... p) { return core(std::forward<decltype(p)>(p)..., values...); }, prefix));
      }
      // Copy every argument into storage owned by this call, then let other
      // threads run while the core works on the copies.
      std::tuple<typename Converters::owned_type...> owned(
          typename Converters::owned_type(std::forward<Values>(values))...);
      auto result = without_gil([&] {
        return std::apply(
            [&](auto&... v) {
              return std::apply([&](auto&&... p) { return core(std::forward<decltype(p)>(p)..., v...); },
                                prefix);
            },
            owned);
      });
      return result_to_python(std::move(result));
    });
  }

 private:
  template <class Run, std::size_t... I>
  PyObject* convert_and_run(PyObject** slots, Run&& run, std::index_sequence<I...>) const {
    std::tuple<typename Converters::value_type...> values;
    bool ok = true;
    ((ok = ok && convert_one<I>(slots[I], std::get<I>(values))), ...);
    if (!ok) return nullptr;
    return run(std::get<I>(values)...);
  }

  template <std::size_t I, class Value>
  bool convert_one(PyObject* slot, Value& out) const {
    const auto& parameter = std::get<I>(parameters);
    if (slot == nullptr) {
      out = *parameter.default_value;  // binding guarantees defaults for absent slots
      return true;
    }
    using Converter = typename std::tuple_element_t<I, std::tuple<Param<Converters>...>>::converter;
    if (Converter::from_python(slot, out)) return true;
    add_parameter_note(parameter.name);
    return false;
  }

  template <class Result>
  static PyObject* result_to_python(Result&& result) {
    if constexpr (std::is_same_v<std::decay_t<Result>, PyObject*>) {
      return result;  // the core built the object itself
    } else {
      return to_python(std::forward<Result>(result));
    }
  }
};

template <class Core, class... Converters>
Callable<Core, Converters...> make_callable(const char* name, std::string qualified_name, const char* doc,
                                            Lock lock, std::tuple<Param<Converters>...> parameters,
                                            Core core, bool instance_method = false) {
  std::array<const char*, sizeof...(Converters)> names{};
  std::size_t required = 0;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... p) {
        ((names[index++] = p.name, required += p.default_value ? 0 : 1), ...);
      },
      parameters);
  std::string full_doc = docstring_with_signature(name, parameters, doc, instance_method);
  return Callable<Core, Converters...>{name,     std::move(qualified_name) + "()", std::move(full_doc), lock,
                                       std::move(parameters), names, required, std::move(core)};
}

// A module-level function.
template <class Core, class... Converters>
auto function(const char* name, const char* doc, std::tuple<Param<Converters>...> parameters, Core core,
              Lock lock = Lock::kHold) {
  return make_callable(name, name, doc, lock, std::move(parameters), std::move(core));
}

template <const auto& Decl>
PyObject* function_entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return Decl.with_converted(args, nargs, kwnames,
                             [](auto&&... values) { return Decl.invoke(std::tuple<>{}, values...); });
}

// The method table entry of a declared module-level function.
template <const auto& Decl>
PyMethodDef* function_def() {
  static PyMethodDef def = {
      Decl.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function_entry<Decl>)),
      METH_FASTCALL | METH_KEYWORDS, Decl.doc.c_str()};
  return &def;
}

// Adds a declared function to `module`; -1 with an exception set on failure.
int add_function(PyObject* module, PyMethodDef* def);

template <const auto& Decl>
int add_function(PyObject* module) {
  return add_function(module, function_def<Decl>());
}

}  // namespace pendrel::py
