// Configuration classes, each declared once as a table of its fields.
//
// A field is written once: its keyword, the member of the core struct it
// sets and, where the member's type does not decide it, the conversion. The
// table gives the whole class: a constructor taking every field as an
// optional keyword whose default is the core struct's own (`Config{}`), so
// the class and a compressor built without a configuration can never
// disagree; its signature line; a read-only property per field where the
// class exposes them; and a repr of the fields marked for it.
//
//   const auto kConfigClass = config_class<DiffCompressorConfig>(
//       "DiffCompressorConfig", "Settings of the diff compressor.", readable_fields,
//       field("max_files", &DiffCompressorConfig::max_files, in_repr),
//       field("enable_ccr", &DiffCompressorConfig::enable_ccr, in_repr));
//   // DiffCompressorConfig(max_files=20, enable_ccr=True)
//   // repr: "DiffCompressorConfig(max_files=20, enable_ccr=true)"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/classes.h"
#include "core/common/number_format.h"

namespace pendrel::py {

// ------------------------------------------------------------------ fields

template <class>
inline constexpr bool kNoConversionFor = false;

// The conversion a member type implies. Types without an entry need the
// conversion named explicitly: field<Converter>(...).
template <class Member>
struct ConverterFor {
  static_assert(kNoConversionFor<Member>, "no conversion follows from this member type: use field<Converter>(...)");
};
template <>
struct ConverterFor<std::uint64_t> {
  using type = Count;
};
template <>
struct ConverterFor<bool> {
  using type = Flag;
};
template <>
struct ConverterFor<double> {
  using type = Float;
};
template <>
struct ConverterFor<std::optional<double>> {
  using type = OptionalFloat;
};
template <>
struct ConverterFor<std::vector<std::string>> {
  using type = TextList;
};

// Field option: the field appears in the class's repr.
struct InRepr {};
inline constexpr InRepr in_repr{};

// Field option: the signature shows this text as the default instead of the
// rendered default value (e.g. "..." for a list).
struct ShownAs {
  const char* text;
};
constexpr ShownAs shown_as(const char* text) { return {text}; }

template <class Converter, class Config, class Member, bool InReprFlag>
struct ConfigField {
  using converter = Converter;
  using config_type = Config;
  static constexpr bool in_repr = InReprFlag;
  const char* name;
  Member Config::*member;
  const char* default_text;  // null: rendered from the default value
};

namespace detail {

template <class Explicit, class Member>
struct ChosenConverter {
  using type = Explicit;
};
template <class Member>
struct ChosenConverter<void, Member> {
  using type = typename ConverterFor<Member>::type;
};

template <class Option>
constexpr bool is_field_option = std::is_same_v<Option, InRepr> || std::is_same_v<Option, ShownAs>;

inline void apply_option(const char*& /*default_text*/, InRepr) {}
inline void apply_option(const char*& default_text, ShownAs option) { default_text = option.text; }

}  // namespace detail

// One field of a configuration class: keyword `name` sets `member`. The
// conversion follows from the member's type unless given as `Converter`.
// Options: `in_repr`, `shown_as("...")`.
template <class Converter = void, class Config, class Member, class... Options>
auto field(const char* name, Member Config::*member, Options... options) {
  static_assert((detail::is_field_option<Options> && ...), "field options are in_repr and shown_as(text)");
  using Chosen = typename detail::ChosenConverter<Converter, Member>::type;
  static_assert(std::is_constructible_v<Member, typename Chosen::value_type>,
                "the conversion must produce a value the member can hold");
  constexpr bool in_repr_flag = (std::is_same_v<Options, InRepr> || ...);
  const char* default_text = nullptr;
  (detail::apply_option(default_text, options), ...);
  return ConfigField<Chosen, Config, Member, in_repr_flag>{name, member, default_text};
}

// Whether the class exposes every field as a read-only property.
struct ReadableFields {};
inline constexpr ReadableFields readable_fields{};
struct KeywordsOnly {};
inline constexpr KeywordsOnly keywords_only{};

// ------------------------------------------------------------------- class

// The defaults of a configuration: the core struct's own, built once.
template <class Config>
const Config& core_defaults() {
  static const Config defaults{};
  return defaults;
}

// How a field's value reads in a repr: flags "true"/"false", counts in
// decimal, floats in shortest round-trip form without a trailing ".0".
template <class T>
std::string repr_value_text(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    return format_shortest(value);
  } else {
    static_assert(std::is_integral_v<T>, "a repr shows flags, counts and floats only");
    return std::to_string(value);
  }
}

namespace detail {

template <class Field>
auto field_param(const Field& f) {
  using Converter = typename Field::converter;
  using Value = typename Converter::value_type;
  // A view default (e.g. string_view) points into the process-long defaults.
  return Param<Converter>{f.name, Value(core_defaults<typename Field::config_type>().*f.member), f.default_text};
}

template <class Config, class Fields, class Values, std::size_t... I>
void assign_fields(Config& config, const Fields& fields, Values& values, std::index_sequence<I...>) {
  ((config.*(std::get<I>(fields).member) = std::move(std::get<I>(values))), ...);
}

template <class Config, class... Fields>
auto config_constructor(const char* class_name, const Fields&... fields) {
  auto build = [table = std::make_tuple(fields...)](auto&... values) {
    Config config{};
    auto refs = std::tie(values...);
    assign_fields(config, table, refs, std::index_sequence_for<Fields...>{});
    return config;
  };
  return constructor<Config>(class_name, params(field_param(fields)...), std::move(build));
}

template <class Config, class... Fields>
auto config_repr(const char* class_name, const Fields&... fields) {
  if constexpr ((Fields::in_repr || ...)) {
    return [class_name, table = std::make_tuple(fields...)](const Config& config) {
      std::string out = std::string(class_name) + "(";
      const auto append = [&](const auto& f) {
        if constexpr (std::decay_t<decltype(f)>::in_repr) {
          if (out.back() != '(') out += ", ";
          out += f.name;
          out += '=';
          out += repr_value_text(config.*f.member);
        }
      };
      std::apply([&](const auto&... f) { (append(f), ...); }, table);
      out += ')';
      return out;
    };
  } else {
    return NoRepr{};
  }
}

}  // namespace detail

// A configuration class over the core struct `Config` (subclassable, so the
// host may extend it): see the top of this file.
template <class Config, class Access, class... Fields>
auto config_class(const char* name, const char* doc, Access, Fields... fields) {
  static_assert(std::is_same_v<Access, ReadableFields> || std::is_same_v<Access, KeywordsOnly>,
                "say readable_fields or keywords_only");
  static_assert((std::is_same_v<typename Fields::config_type, Config> && ...),
                "every field must be a member of the configuration struct");
  auto props = [&] {
    if constexpr (std::is_same_v<Access, ReadableFields>) {
      return properties(property<Config>(fields.name, fields.member)...);
    } else {
      return no_properties();
    }
  }();
  return class_decl<Config>(name, doc, kSubclassable, detail::config_constructor<Config>(name, fields...),
                            std::move(props), no_methods(), detail::config_repr<Config>(name, fields...));
}

}  // namespace pendrel::py
