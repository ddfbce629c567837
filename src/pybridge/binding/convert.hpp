// Conversions between Python objects and C++ values, one specialisation per kind.
//
//   Convert<T>::from_py(obj, out) -> bool   fills `out`; on failure an exception is set
//                                           (the caller adds the argument's name)
//   Convert<T>::to_py(value) -> PyObject*   a new reference, or nullptr with an exception
//
// Classes of the module (any other class type) convert by value: the argument must be an
// object of that class and is copied; a result becomes a new object holding a copy.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "pybridge/binding/errors.hpp"
#include "pybridge/binding/object.hpp"
#include "pybridge/binding/python.hpp"

namespace vaskor::py {

template <class T>
struct Convert;

// Library types that have a conversion of their own; every other class or enumeration
// type is a module class.
template <class T> inline constexpr bool kHasOwnKind = false;
template <> inline constexpr bool kHasOwnKind<std::string> = true;
template <> inline constexpr bool kHasOwnKind<std::string_view> = true;
template <class T> inline constexpr bool kHasOwnKind<std::optional<T>> = true;
template <class T> inline constexpr bool kHasOwnKind<std::vector<T>> = true;
template <class K, class V> inline constexpr bool kHasOwnKind<std::map<K, V>> = true;
template <class K, class V> inline constexpr bool kHasOwnKind<std::unordered_map<K, V>> = true;

template <class T>
concept ModuleClass = (std::is_class_v<T> || std::is_enum_v<T>) && !kHasOwnKind<T>;

// Names that the class-check TypeError uses for kinds that are not module classes.
inline constexpr const char* kFlagKindName = "bool";
inline constexpr const char* kTextKindName = "str";
inline constexpr const char* kSequenceKindName = "Sequence";

bool convert_bool_slow(PyObject* obj, bool& out);
bool convert_u64(PyObject* obj, std::uint64_t& out);
bool convert_i64(PyObject* obj, std::int64_t& out);
bool convert_u32(PyObject* obj, std::uint32_t& out);
bool convert_i32(PyObject* obj, std::int32_t& out);
bool convert_text(PyObject* obj, const char*& data, Py_ssize_t& size);
// Checks that `obj` can be walked as a list (a sequence that is not a str) and returns
// an iterator over it with a size hint, or nullptr with the error set.
PyObject* begin_sequence(PyObject* obj, Py_ssize_t& size_hint);
PyObject* text_to_py(const std::string& text);

template <>
struct Convert<double> {
  static bool from_py(PyObject* obj, double& out) {
    if (PyFloat_CheckExact(obj)) [[likely]] {
      out = PyFloat_AS_DOUBLE(obj);
      return true;
    }
    // An exact int converts as float(x) rounds it, without the temporary float that
    // PyFloat_AsDouble would make; too large an int raises float(x)'s OverflowError.
    if (PyLong_CheckExact(obj)) {
      out = PyLong_AsDouble(obj);
      return !(out == -1.0 && PyErr_Occurred());
    }
    out = PyFloat_AsDouble(obj);
    return !(out == -1.0 && PyErr_Occurred());
  }
  static PyObject* to_py(double value) { return PyFloat_FromDouble(value); }
};

template <>
struct Convert<bool> {
  static bool from_py(PyObject* obj, bool& out) {
    if (obj == Py_True) [[likely]] {
      out = true;
      return true;
    }
    if (obj == Py_False) {
      out = false;
      return true;
    }
    return convert_bool_slow(obj, out);
  }
  static PyObject* to_py(bool value) { return Py_NewRef(value ? Py_True : Py_False); }
};

template <>
struct Convert<std::uint64_t> {
  static bool from_py(PyObject* obj, std::uint64_t& out) { return convert_u64(obj, out); }
  static PyObject* to_py(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
};

template <>
struct Convert<std::int64_t> {
  static bool from_py(PyObject* obj, std::int64_t& out) { return convert_i64(obj, out); }
  static PyObject* to_py(std::int64_t value) { return PyLong_FromLongLong(value); }
};

template <>
struct Convert<std::uint32_t> {
  static bool from_py(PyObject* obj, std::uint32_t& out) { return convert_u32(obj, out); }
  static PyObject* to_py(std::uint32_t value) { return PyLong_FromUnsignedLong(value); }
};

template <>
struct Convert<std::int32_t> {
  static bool from_py(PyObject* obj, std::int32_t& out) { return convert_i32(obj, out); }
  static PyObject* to_py(std::int32_t value) { return PyLong_FromLong(value); }
};

template <>
struct Convert<std::string> {
  static bool from_py(PyObject* obj, std::string& out) {
    const char* data;
    Py_ssize_t size;
    if (!convert_text(obj, data, size)) return false;
    out.assign(data, static_cast<std::size_t>(size));
    return true;
  }
  static PyObject* to_py(const std::string& value) { return text_to_py(value); }
};

// A view of the argument's own UTF-8 buffer, valid for the call.
template <>
struct Convert<std::string_view> {
  static bool from_py(PyObject* obj, std::string_view& out) {
    const char* data;
    Py_ssize_t size;
    if (!convert_text(obj, data, size)) return false;
    out = std::string_view(data, static_cast<std::size_t>(size));
    return true;
  }
};

template <class T>
struct Convert<std::optional<T>> {
  static bool from_py(PyObject* obj, std::optional<T>& out) {
    if (obj == Py_None) {
      out.reset();
      return true;
    }
    T value{};
    if (!Convert<T>::from_py(obj, value)) return false;
    out = std::move(value);
    return true;
  }
  static PyObject* to_py(const std::optional<T>& value) {
    return value ? Convert<T>::to_py(*value) : Py_NewRef(Py_None);
  }
  static PyObject* to_py(std::optional<T>&& value) {
    return value ? Convert<T>::to_py(std::move(*value)) : Py_NewRef(Py_None);
  }
};

// Values of module classes and enumerations: copied in, copied or moved out.
template <ModuleClass T>
struct Convert<T> {
  static bool from_py(PyObject* obj, T& out) {
    if (!check_instance<T>(obj)) return false;
    Object<T>* typed = object_cast<T>(obj);
    if (typed->borrow_flag == -1) return raise_already_mutably_borrowed();
    out = typed->value;
    return true;
  }
  static PyObject* to_py(const T& value) { return new_object(value); }  // copied in place
  static PyObject* to_py(T&& value) { return new_object(std::move(value)); }
};

// A list of values: read from any sequence except a str, written as a new list.
template <class T>
struct Convert<std::vector<T>> {
  static bool from_py(PyObject* obj, std::vector<T>& out) {
    Py_ssize_t hint = 0;
    const OwnedRef iterator(begin_sequence(obj, hint));
    if (!iterator) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(hint));
    // Each value is converted in its place at the end: no temporary, no move.
    while (const OwnedRef item{PyIter_Next(iterator.get())}) {
      if (!Convert<T>::from_py(item.get(), out.emplace_back())) return false;
    }
    return !PyErr_Occurred();
  }
  template <class V>
  static PyObject* to_py(V&& values) {
    OwnedRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (auto& value : values) {
      PyObject* item = std::is_rvalue_reference_v<V&&> ? Convert<T>::to_py(std::move(value))
                                                        : Convert<T>::to_py(std::as_const(value));
      if (!item) return nullptr;
      PyList_SET_ITEM(list.get(), i++, item);
    }
    return list.release();
  }
};

// A map from text to number, written as a new dict.
template <class Map>
PyObject* map_to_py(const Map& map) {
  OwnedRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : map) {
    const OwnedRef k(text_to_py(key));
    if (!k) return nullptr;
    const OwnedRef v(Convert<std::remove_cvref_t<decltype(value)>>::to_py(value));
    if (!v || PyDict_SetItem(dict.get(), k.get(), v.get()) != 0) return nullptr;
  }
  return dict.release();
}

template <class V>
struct Convert<std::unordered_map<std::string, V>> {
  static PyObject* to_py(const std::unordered_map<std::string, V>& map) { return map_to_py(map); }
};

template <class V>
struct Convert<std::map<std::string, V>> {
  static PyObject* to_py(const std::map<std::string, V>& map) { return map_to_py(map); }
};

// Result conversion with the value category preserved.
template <class R>
PyObject* to_python(R&& value) {
  return Convert<std::remove_cvref_t<R>>::to_py(std::forward<R>(value));
}

}  // namespace vaskor::py
