// Calling C++ functions from Python: argument holders, defaults, result conversion and
// the guard that turns C++ exceptions into Python ones.
#pragma once

#include <expected>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pybridge/binding/args.hpp"
#include "pybridge/binding/convert.hpp"
#include "pybridge/binding/errors.hpp"
#include "pybridge/binding/declarations.hpp"

namespace vaskor::py {

// ---- function traits

template <class F>
struct FnTraits : FnTraits<std::remove_cv_t<F>> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool member = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool member = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};

template <class Tuple>
struct TupleTail;
template <class First, class... Rest>
struct TupleTail<std::tuple<First, Rest...>> {
  using type = std::tuple<Rest...>;
};

// The Python-visible parameters of `Fn`: all of them, except the value itself for an
// instance method written as a free function.
template <auto Fn, bool Static>
struct PythonArgsOf {
  using Traits = FnTraits<decltype(Fn)>;
  static auto pick() {
    if constexpr (Traits::member || Static) return std::type_identity<typename Traits::Args>{};
    else return std::type_identity<typename TupleTail<typename Traits::Args>::type>{};
  }
  using type = typename decltype(pick())::type;
};
template <auto Fn, bool Static>
using PythonArgs = typename PythonArgsOf<Fn, Static>::type;

// ---- argument holders

// By value: the argument is converted into an owned value.
template <class A>
struct ArgHolder {
  using Value = std::remove_cvref_t<A>;
  Value value{};
  bool load(PyObject* obj) { return Convert<Value>::from_py(obj, value); }
  template <class V>
  void set_default(const V& v) {
    value = Value(v);
  }
  void set_default(NoneDefault) {}
  decltype(auto) get() {
    if constexpr (std::is_lvalue_reference_v<A>) return (value);
    else return std::move(value);
  }
};

// A module object taken by const reference is read in place under a shared borrow.
template <ModuleClass D>
struct ArgHolder<const D&> {
  Object<D>* obj = nullptr;
  SharedBorrow borrow;
  bool load(PyObject* o) {
    if (!check_instance<D>(o)) return false;
    obj = object_cast<D>(o);
    return borrow.acquire(obj->borrow_flag);
  }
  const D& get() { return obj->value; }
};

template <class Tuple>
struct HolderTuple;
template <class... A>
struct HolderTuple<std::tuple<A...>> {
  using type = std::tuple<ArgHolder<A>...>;
};

// Converts the filled slots (or applies defaults) in parameter order; the first failure
// is raised under the parameter's name.
template <class Holders, class Params, std::size_t... I>
bool load_arguments(Holders& holders, const Params& params, PyObject** slots, std::index_sequence<I...>) {
  [[maybe_unused]] auto load_one = [&](auto& holder, const auto& param, PyObject* slot) {
    using P = std::remove_cvref_t<decltype(param)>;
    if (!slot) {
      if constexpr (kIsOptional<P>) holder.set_default(param.value);
      return true;
    }
    return holder.load(slot) || wrap_argument_error(param_name(param));
  };
  return (load_one(std::get<I>(holders), std::get<I>(params), slots[I]) && ...);
}

// ---- results

template <class R>
PyObject* result_to_python(R&& result) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, PyObject*>) {
    return result;
  } else if constexpr (requires { typename D::error_type; typename D::value_type; }) {
    if (!result) return raise(result.error());
    if constexpr (std::is_void_v<typename D::value_type>) return Py_NewRef(Py_None);
    else return to_python(std::move(*result));
  } else {
    return to_python(std::forward<R>(result));
  }
}

// Runs `body`, turning C++ exceptions into Python ones: memory exhaustion becomes
// MemoryError, anything else a RuntimeError with its text. Every entry point the
// interpreter calls runs its work in here, since no exception may cross into the
// interpreter. `body` gives a PyObject* (nullptr on failure) or an int status (-1).
template <class Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  using R = decltype(body());
  static_assert(std::is_same_v<R, PyObject*> || std::is_same_v<R, int>);
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise(PyExc_RuntimeError, e.what());
  }
  if constexpr (std::is_same_v<R, int>) return -1;
  else return nullptr;
}

template <class R, class Call>
PyObject* call_and_convert(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return Py_NewRef(Py_None);
  } else {
    return result_to_python(call());
  }
}

// Calls `Fn` with the loaded holders (a static method or a constructor's factory).
template <auto Fn, class Holders, std::size_t... I>
PyObject* invoke_static(Holders& holders, std::index_sequence<I...>) {
  using R = typename FnTraits<decltype(Fn)>::Result;
  return call_and_convert<R>([&]() -> decltype(auto) { return Fn(std::get<I>(holders).get()...); });
}

// Calls `Fn` on `self` with the loaded holders.
template <auto Fn, class Self, class Holders, std::size_t... I>
PyObject* invoke_on(Self& self, Holders& holders, std::index_sequence<I...>) {
  using R = typename FnTraits<decltype(Fn)>::Result;
  if constexpr (FnTraits<decltype(Fn)>::member)
    return call_and_convert<R>([&]() -> decltype(auto) { return (self.*Fn)(std::get<I>(holders).get()...); });
  else
    return call_and_convert<R>([&]() -> decltype(auto) { return Fn(self, std::get<I>(holders).get()...); });
}

// ---- default texts for text signatures: plain literals where Python would write one,
// "..." otherwise.

template <class V>
std::string default_text(const V&) {
  return "...";
}
std::string default_text(double value);
std::string default_text(bool value);
std::string default_text(std::uint64_t value);
std::string default_text(std::uint32_t value);
std::string default_text(std::int64_t value);
std::string default_text(std::int32_t value);
inline std::string default_text(NoneDefault) { return "None"; }
template <class V>
std::string default_text(const std::optional<V>& value) {
  return value ? default_text(*value) : std::string("None");
}

template <class P>
ParamSpec param_spec(const P& param) {
  if constexpr (kIsOptional<P>) return {param.name, default_text(param.value)};
  else return {param_name(param), std::nullopt};
}

template <class Params, std::size_t... I>
std::vector<ParamSpec> param_specs(const Params& params, std::index_sequence<I...>) {
  return {param_spec(std::get<I>(params))...};
}

template <class Params, std::size_t... I>
constexpr int count_required(const Params& params, std::index_sequence<I...>) {
  int required = 0;
  bool optional_seen = false;
  ((kIsOptional<std::remove_cvref_t<decltype(std::get<I>(params))>> ? (optional_seen = true)
                                                                      : (required += optional_seen ? 0 : 1)),
   ...);
  return required;
}

template <class Params, std::size_t... I>
constexpr std::array<const char*, sizeof...(I)> param_names(const Params& params, std::index_sequence<I...>) {
  return {param_name(std::get<I>(params))...};
}

}  // namespace vaskor::py
