// The vocabulary a class declaration is written in: fields, parameters, methods and
// constructors. A class reads as a table:
//
//   template <> struct PyClass<QuoteTick> {
//     static constexpr const char* name = "QuoteTick";
//     static constexpr auto fields = std::tuple{field<&QuoteTick::instrument_id>("instrument_id"), ...};
//     static constexpr auto init = init_all_fields(6);        // all fields, six required
//     static constexpr auto methods = std::tuple{method<&QuoteTick::mid_price>("mid_price"), ...};
//   };
//
// Optional members: `doc` (class doc text), `writable` (every field gets a setter),
// `repr`/`str` (static functions giving the text form), `variants` (an enumeration:
// `std::array{variant(E::A, "A"), variant(E::B, "B")}`, every enumerator in value order).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>

namespace vaskor::py {

template <class T>
struct PyClass;

enum class Access { Shared, Exclusive };

// ---- fields

template <auto Member>
struct FieldDecl {
  static constexpr auto member = Member;
  const char* name;
  const char* doc;
};

template <auto Member>
constexpr FieldDecl<Member> field(const char* name, const char* doc = "") {
  return {name, doc};
}

// ---- parameters: a bare name is required; opt(name, value) has a default.

struct NoneDefault {};
inline constexpr NoneDefault none{};

template <class V>
struct Optional {
  const char* name;
  V value;
};

template <class V>
constexpr Optional<V> opt(const char* name, V value) {
  return {name, value};
}

constexpr const char* param_name(const char* name) { return name; }
template <class V>
constexpr const char* param_name(const Optional<V>& param) {
  return param.name;
}

template <class P>
inline constexpr bool kIsOptional = false;
template <class V>
inline constexpr bool kIsOptional<Optional<V>> = true;

// ---- methods and static methods

template <auto Fn, Access A, bool Static, class... P>
struct MethodDecl {
  static constexpr auto fn = Fn;
  static constexpr Access access = A;
  static constexpr bool is_static = Static;
  static constexpr std::size_t arity = sizeof...(P);
  const char* name;
  std::tuple<P...> params;
  const char* doc = "";

  constexpr MethodDecl with_doc(const char* text) const {
    MethodDecl copy = *this;
    copy.doc = text;
    return copy;
  }
};

// An instance method: `Fn` is a member function of the class, or a free function
// whose first parameter is the value (T& or const T&).
template <auto Fn, Access A = Access::Shared, class... P>
constexpr MethodDecl<Fn, A, false, P...> method(const char* name, P... params) {
  return {name, std::tuple<P...>{params...}};
}

template <auto Fn, class... P>
constexpr MethodDecl<Fn, Access::Shared, true, P...> static_method(const char* name, P... params) {
  return {name, std::tuple<P...>{params...}};
}

// ---- constructors

// Parameters named after fields, converted straight into a default-made value; the
// defaults are those of the value type's default member initialisers.
template <std::size_t N>
struct FieldsInit {
  int required;
  std::array<const char*, N> names;
  bool all_fields;
};

// The named fields, the first `required` of them without default.
template <class... Names>
constexpr FieldsInit<sizeof...(Names)> init_fields(int required, Names... names) {
  return {required, {names...}, false};
}

// Every field in declaration order.
constexpr FieldsInit<0> init_all_fields(int required) { return {required, {}, true}; }

// Parameters converted by the types of `Fn`, which returns the value (or
// std::expected<value, Failure>).
template <auto Fn, class... P>
struct FactoryInit {
  static constexpr auto fn = Fn;
  static constexpr std::size_t arity = sizeof...(P);
  std::tuple<P...> params;
};

template <auto Fn, class... P>
constexpr FactoryInit<Fn, P...> init_factory(P... params) {
  return {std::tuple<P...>{params...}};
}

// ---- enumerations: each Python variant name stands beside its enumerator.

template <class E>
struct VariantDecl {
  E value;
  const char* name;
};

template <class E>
constexpr VariantDecl<E> variant(E value, const char* name) {
  return {value, name};
}

constexpr bool names_equal(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace vaskor::py
