// Describes a class for the stub file from its PyClass<T> declaration: the same tables
// that build its type give its members, and the C++ types of its fields, parameters and
// results give their Python types, by the rules the conversions in convert.hpp follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pybridge/binding/class_def.hpp"
#include "pybridge/binding/stub_writer.hpp"

namespace vaskor::py {
namespace stub {

// A value Python passes in (an argument or an assigned field) or gets back. Lists differ:
// any sequence is taken, a new list is given.
enum class Flow { In, Out };

// These traits match a bare type only; a const or reference form answers false, so write_type
// strips the qualifiers before asking.
template <class T> inline constexpr bool kIsExpected = false;
template <class V, class E> inline constexpr bool kIsExpected<std::expected<V, E>> = true;
template <class T> inline constexpr bool kIsStdOptional = false;
template <class V> inline constexpr bool kIsStdOptional<std::optional<V>> = true;
template <class T> inline constexpr bool kIsVector = false;
template <class V> inline constexpr bool kIsVector<std::vector<V>> = true;
template <class T> inline constexpr bool kIsTextMap = false;
// Only maps keyed by std::string match. A map with another key type is no ModuleClass either, so
// write_type stops it at its static_assert.
template <class V> inline constexpr bool kIsTextMap<std::map<std::string, V>> = true;
template <class V> inline constexpr bool kIsTextMap<std::unordered_map<std::string, V>> = true;

// Appends the Python spelling of C to `out`, recursing into element types with the same Flow. For
// example, std::optional<std::vector<double>> becomes "Sequence[float] | None" for Flow::In and
// "list[float] | None" for Flow::Out.
template <class C, Flow F>
void write_type(const StubNames& names, std::string& out) {
  using T = std::remove_cvref_t<C>;
  if constexpr (std::is_void_v<T>) {
    out += "None";
  } else if constexpr (kIsExpected<T>) {
    write_type<typename T::value_type, F>(names, out);  // the error is raised, not returned
  } else if constexpr (std::is_same_v<T, double>) {
    out += "float";
  } else if constexpr (std::is_same_v<T, bool>) {
    out += "bool";
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t> ||
                       std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
    out += "int";
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    out += "str";
  } else if constexpr (kIsStdOptional<T>) {
    write_type<typename T::value_type, F>(names, out);
    out += " | None";
  } else if constexpr (kIsVector<T>) {
    out += F == Flow::In ? "Sequence[" : "list[";
    write_type<typename T::value_type, F>(names, out);
    out += ']';
  } else if constexpr (kIsTextMap<T>) {
    out += "dict[str, ";
    write_type<typename T::mapped_type, F>(names, out);
    out += ']';
  } else {
    static_assert(ModuleClass<T>, "this C++ type has no Python type: give the function a typed signature");
    out += names.of(typeid(T));
  }
}

template <class Args, std::size_t... I>
std::vector<StubParam> typed_params(const std::vector<ParamSpec>& specs, std::index_sequence<I...>) {
  return {StubParam{specs[I].name, &write_type<std::tuple_element_t<I, Args>, Flow::In>, specs[I].default_text}...};
}

template <class T, std::size_t I>
StubField field_stub() {
  using Type = detail::FieldType<T, I>;
  // Stays null unless the class is writable. When set, it can differ from the read type: a
  // std::vector<double> field reads as list[float] but accepts Sequence[float].
  TypeText write = nullptr;
  if constexpr (IsWritable<T>) write = &write_type<Type, Flow::In>;
  return {detail::field_name<T, I>(), &write_type<Type, Flow::Out>, write, std::get<I>(PyClass<T>::fields).doc};
}

template <class T, std::size_t... I>
void add_fields(StubClass& cls, std::index_sequence<I...>) {
  (cls.fields.push_back(field_stub<T, I>()), ...);
}

// A constructor made of fields takes each field's own type.
template <class T, std::size_t... J>
auto field_ctor_args(std::index_sequence<J...>)
    -> std::tuple<detail::FieldType<T, detail::field_index<T>(detail::kCtorNames<T>[J])>...>;

// Names and defaults come from ctor_specs, the types from the kind of `init`. A constructor made
// of fields finds each type by looking its name up among the fields, so the names need not follow
// field order; a factory's types come from its function's signature.
template <class T>
std::vector<StubParam> ctor_params() {
  constexpr auto indices = std::make_index_sequence<detail::kCtorNames<T>.size()>{};
  if constexpr (detail::kIsFieldsInit<detail::InitDecl<T>>) {
    // field_ctor_args is named only inside decltype, so it needs no body; its return type carries
    // the tuple.
    return typed_params<decltype(field_ctor_args<T>(indices))>(detail::ctor_specs<T>(), indices);
  } else {
    return typed_params<PythonArgs<detail::InitDecl<T>::fn, true>>(detail::ctor_specs<T>(), indices);
  }
}

// The arity counts declared Python parameters, so the object itself is not among them: a method
// declared with just its name has arity 0 and an empty list. A result of std::expected<void,
// Failure> is described as None.
template <class T, std::size_t I>
StubMethod method_stub() {
  using M = detail::MethodDeclAt<T, I>;
  constexpr auto& decl = std::get<I>(PyClass<T>::methods);
  constexpr auto indices = std::make_index_sequence<M::arity>{};
  using Result = typename FnTraits<decltype(M::fn)>::Result;
  return {decl.name, M::is_static,
          typed_params<PythonArgs<M::fn, M::is_static>>(param_specs(decl.params, indices), indices),
          &write_type<Result, Flow::Out>, decl.doc};
}

template <class T, std::size_t... I>
void add_methods(StubClass& cls, std::index_sequence<I...>) {
  (cls.methods.push_back(method_stub<T, I>()), ...);
}

}  // namespace stub

// Optional parts of the declaration are tested at compile time, so a PyClass<T> without them still
// compiles and leaves those parts of the StubClass as constructed.
template <class T>
void describe_class(StubWriter& writer) {
  StubClass cls;
  cls.name = PyClass<T>::name;
  if constexpr (HasDoc<T>) cls.doc = PyClass<T>::doc;
  if constexpr (std::is_enum_v<T>) {
    for (const auto& variant : PyClass<T>::variants) cls.variants.push_back({variant.name, ""});
  }
  if constexpr (HasInit<T>) cls.constructor = stub::ctor_params<T>();
  if constexpr (HasFields<T>) stub::add_fields<T>(cls, std::make_index_sequence<detail::field_count<T>()>{});
  if constexpr (HasMethods<T>) {
    using Methods = std::remove_cvref_t<decltype(PyClass<T>::methods)>;
    stub::add_methods<T>(cls, std::make_index_sequence<std::tuple_size_v<Methods>>{});
  }
  // An enumeration is marked as having a repr even when its declaration gives none.
  cls.has_repr = HasRepr<T> || std::is_enum_v<T>;
  cls.has_str = HasStr<T>;
  writer.add_class(typeid(T), std::move(cls));
}

}  // namespace vaskor::py
