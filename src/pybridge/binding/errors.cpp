/*
 * Sets the pending Python exception for the binding layer, and ends the process when an invariant
 * breaks. The raising functions return nullptr or false, so a caller can return their result
 * directly. A failed conversion typically starts in raise_cannot_convert, after which
 * wrap_argument_error can put the argument's name in front of the message.
 */
#include "pybridge/binding/errors.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core_types/thread_name.hpp"

namespace vaskor::py {

PyObject* raise(PyObject* type, std::string_view message) {
  PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  // The error from making the text, such as invalid UTF-8 in `message`, stays pending in place of
  // the intended one.
  if (!text) return nullptr;
  PyErr_SetObject(type, text);
  Py_DECREF(text);
  return nullptr;
}

PyObject* raise(const Failure& failure) {
  PyObject* type = PyExc_RuntimeError;
  switch (failure.kind) {
    case Failure::Kind::Runtime: type = PyExc_RuntimeError; break;
    case Failure::Kind::Value: type = PyExc_ValueError; break;
    case Failure::Kind::Type: type = PyExc_TypeError; break;
    case Failure::Kind::Overflow: type = PyExc_OverflowError; break;
    case Failure::Kind::Attribute: type = PyExc_AttributeError; break;
  }
  return raise(type, failure.message);
}

const char* short_type_name(PyTypeObject* type) {
  const char* name = type->tp_name;
  const char* dot = std::strrchr(name, '.');
  // Points into `tp_name` itself, so the result must not be freed or outlive that string.
  return dot ? dot + 1 : name;
}

bool raise_cannot_convert(PyObject* obj, const char* target_name) {
  PyObject* qualname = PyType_GetQualName(Py_TYPE(obj));
  if (qualname) {
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", qualname, target_name);
    Py_DECREF(qualname);
  } else {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "'<failed to extract type name>' object cannot be converted to '%s'",
                 target_name);
  }
  return false;
}

bool raise_already_mutably_borrowed() {
  PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
  return false;
}

bool raise_already_borrowed() {
  PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
  return false;
}

bool wrap_argument_error(const char* name) {
  // This takes the exception and clears the indicator, so each later path either restores it or
  // leaves a newer exception pending.
  PyObject* original = PyErr_GetRaisedException();
  if (!original) return false;
  // An exact type test: subclasses of TypeError keep their own type and message. A plain "'int'
  // object cannot be converted to 'bool'" for `flag` becomes "argument 'flag': 'int' object cannot
  // be converted to 'bool'".
  if (Py_TYPE(original) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    PyErr_SetRaisedException(original);
    return false;
  }
  PyObject* message = PyObject_Str(original);
  if (!message) {
    Py_DECREF(original);
    return false;
  }
  PyObject* text = PyUnicode_FromFormat("argument '%s': %U", name, message);
  Py_DECREF(message);
  if (!text) {
    Py_DECREF(original);
    return false;
  }
  PyObject* replacement = PyObject_CallOneArg(PyExc_TypeError, text);
  Py_DECREF(text);
  if (!replacement) {
    Py_DECREF(original);
    return false;
  }
  PyException_SetCause(replacement, PyException_GetCause(original));  // steals the new reference
  Py_DECREF(original);
  PyErr_SetRaisedException(replacement);
  return false;
}

void internal_fault(const char* message, const char* file, int line) {
  char thread_name[32];
  vaskor::this_thread_name(thread_name, sizeof thread_name);
  std::fprintf(stderr, "vaskor_core: internal fault in thread '%s' at %s:%d: %s\n", thread_name, file, line,
               message);
  std::fflush(stderr);
  std::abort();
}

void api_fault(const char* file, int line) {
  // PyErr_Print must be called only with an exception pending; without one it is itself a fatal
  // error.
  if (PyErr_Occurred()) PyErr_Print();
  internal_fault("Python API call failed", file, line);
}

}  // namespace vaskor::py
