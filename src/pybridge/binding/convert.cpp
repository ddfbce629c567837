/*
 * Carries out the conversions that the header's templates do not finish inline. Each reader
 * returns false with a Python exception pending, so callers can pass the failure straight up. The
 * 32-bit integers go through the signed 64-bit reader and are then range-checked. Text is lent
 * from the Python object rather than copied, while begin_sequence returns a new iterator reference
 * that the caller must release.
 */
#include "pybridge/binding/convert.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace vaskor::py {
namespace {

// A sequence's reported length only sizes the first allocation; never trust it further.
constexpr Py_ssize_t kMaxReserve = 1 << 16;

// Recognises the type by module and name, so numpy need not be imported here. Failed lookups are
// cleared because false means "not numpy's bool", and the caller then raises its own TypeError.
bool is_numpy_bool_type(PyTypeObject* type) {
  PyObject* module = PyType_GetModuleName(type);
  if (!module) {
    PyErr_Clear();
    return false;
  }
  const bool from_numpy = PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "numpy") == 0;
  Py_DECREF(module);
  if (!from_numpy) return false;
  PyObject* name = PyType_GetName(type);
  if (!name) {
    PyErr_Clear();
    return false;
  }
  const bool is_bool = PyUnicode_CompareWithASCIIString(name, "bool_") == 0 ||
                       PyUnicode_CompareWithASCIIString(name, "bool") == 0;
  Py_DECREF(name);
  return is_bool;
}

}  // namespace

bool convert_bool_slow(PyObject* obj, bool& out) {
  PyTypeObject* type = Py_TYPE(obj);
  // Truthiness is not enough: an int 1 or an empty list is refused here, and only numpy's bool
  // goes on to its `nb_bool` hook.
  if (!is_numpy_bool_type(type)) return raise_cannot_convert(obj, kFlagKindName);
  inquiry hook = type->tp_as_number ? type->tp_as_number->nb_bool : nullptr;
  if (!hook) {
    PyErr_Format(PyExc_TypeError, "object of type '%R' does not define a '__bool__' conversion",
                 reinterpret_cast<PyObject*>(type));
    return false;
  }
  const int truth = hook(obj);
  if (truth < 0) return false;
  out = truth != 0;
  return true;
}

bool convert_u64(PyObject* obj, std::uint64_t& out) {
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
  if (PyLong_CheckExact(obj)) [[likely]] {
    // PyLong_AsUnsignedLong reads the digits directly, where PyLong_AsUnsignedLongLong goes
    // through a byte array for any int above 2**30; its errors are worded otherwise, so a
    // refused int is converted again below for the usual text.
    out = PyLong_AsUnsignedLong(obj);
    // The error return equals a valid value, 2**64 - 1, so only a pending exception tells the two
    // apart.
    if (out != std::numeric_limits<std::uint64_t>::max() || !PyErr_Occurred()) return true;
    PyErr_Clear();
  }
  // Takes int subclasses, so True converts to 1.
  if (PyLong_Check(obj)) {
    out = PyLong_AsUnsignedLongLong(obj);
    return !(out == std::numeric_limits<std::uint64_t>::max() && PyErr_Occurred());
  }
  // Other objects must offer `__index__`; a float has none and is refused with a TypeError.
  PyObject* index = PyNumber_Index(obj);
  if (!index) return false;
  out = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  return !(out == std::numeric_limits<std::uint64_t>::max() && PyErr_Occurred());
}

bool convert_i64(PyObject* obj, std::int64_t& out) {
  static_assert(sizeof(long) == sizeof(std::int64_t));
  // PyLong_AsLong applies `__index__` itself, so no separate branches are needed; -1 is both a
  // value and its error return.
  out = PyLong_AsLong(obj);
  return !(out == -1 && PyErr_Occurred());
}

namespace {

template <class Narrow>
bool convert_narrow(PyObject* obj, Narrow& out) {
  std::int64_t wide;
  if (!convert_i64(obj, wide)) return false;
  // Without this check the cast would wrap: 4294967296 would become 0 as a std::uint32_t.
  if (wide < static_cast<std::int64_t>(std::numeric_limits<Narrow>::min()) ||
      wide > static_cast<std::int64_t>(std::numeric_limits<Narrow>::max())) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<Narrow>(wide);
  return true;
}

}  // namespace

bool convert_u32(PyObject* obj, std::uint32_t& out) { return convert_narrow(obj, out); }
bool convert_i32(PyObject* obj, std::int32_t& out) { return convert_narrow(obj, out); }

bool convert_text(PyObject* obj, const char*& data, Py_ssize_t& size) {
  if (!PyUnicode_Check(obj)) [[unlikely]]
    return raise_cannot_convert(obj, kTextKindName);
  // The UTF-8 buffer is cached in the str object, so `data` is valid only while that object lives.
  // A lone surrogate cannot be encoded and gives nullptr.
  data = PyUnicode_AsUTF8AndSize(obj, &size);
  return data != nullptr;
}

PyObject* begin_sequence(PyObject* obj, Py_ssize_t& size_hint) {
  // A str passes PySequence_Check, so without this test "abc" would be read as three items.
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "'str' object cannot be converted to a list");
    return nullptr;
  }
  if (!PySequence_Check(obj)) {
    raise_cannot_convert(obj, kSequenceKindName);
    return nullptr;
  }
  size_hint = PySequence_Size(obj);
  // A failing `__len__` does not refuse the argument, since the size is only a hint.
  if (size_hint < 0) {
    PyErr_Clear();
    size_hint = 0;
  }
  if (size_hint > kMaxReserve) size_hint = kMaxReserve;
  return PyObject_GetIter(obj);
}

PyObject* text_to_py(const std::string& text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

bool check_instance_slow(PyObject* obj, PyTypeObject* type) {
  return PyType_IsSubtype(Py_TYPE(obj), type) || raise_cannot_convert(obj, short_type_name(type));
}

void missing_type_fault(const std::type_info& type) {
  std::string message = "failed to create type object for ";
  message += type.name();
  internal_fault(message.c_str(), __FILE__, __LINE__);
}

}  // namespace vaskor::py
