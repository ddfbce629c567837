// Calls of the newest C API that older supported CPythons (3.11 and 3.12) lack, written out
// with what those versions have. Each stands in only where PY_VERSION_HEX says the real one
// is missing; no other file tests versions. Include through python.hpp.
#pragma once

#include <Python.h>

#if PY_VERSION_HEX < 0x030B0000
#error "vaskor_core needs CPython 3.11 or newer"
#endif

#if PY_VERSION_HEX < 0x030C0000
// The member kinds and flags (3.12 renamed structmember.h's and moved them into Python.h).
#include <structmember.h>
#define Py_T_OBJECT_EX T_OBJECT_EX
#define Py_READONLY READONLY

// PyErr_GetRaisedException (3.12): takes the raised exception, normalised, with its traceback
// attached; nullptr when none is set.
static inline PyObject* PyErr_GetRaisedException() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (!type) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback) PyException_SetTraceback(value, traceback);
  Py_DECREF(type);
  Py_XDECREF(traceback);
  return value;
}

// PyErr_SetRaisedException (3.12): raises `exception`, stealing the reference; nullptr clears.
static inline void PyErr_SetRaisedException(PyObject* exception) {
  if (!exception) {
    PyErr_Clear();
    return;
  }
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
}

// PyUnstable_Long_IsCompact and PyUnstable_Long_CompactValue (3.12): an int of at most one
// digit, and its value.
static inline int PyUnstable_Long_IsCompact(const PyLongObject* number) {
  return Py_SIZE(number) >= -1 && Py_SIZE(number) <= 1;
}
static inline Py_ssize_t PyUnstable_Long_CompactValue(const PyLongObject* number) {
  return Py_SIZE(number) * static_cast<Py_ssize_t>(number->ob_digit[0]);
}
#endif

#if PY_VERSION_HEX < 0x030C0000
// PyType_GetDict (3.12): a new reference to the type's own dict.
static inline PyObject* PyType_GetDict(PyTypeObject* type) { return Py_XNewRef(type->tp_dict); }
#endif

// What the generic attribute setter adds, since 3.13, when an object without a dict is given
// an attribute that no class defines.
#if PY_VERSION_HEX >= 0x030D0000
#define VASKOR_NO_DICT_FOR_ATTRIBUTES " and no __dict__ for setting new attributes"
#else
#define VASKOR_NO_DICT_FOR_ATTRIBUTES ""
#endif

#if PY_VERSION_HEX < 0x030D0000
// PyType_GetModuleName (3.13): the type's __module__.
static inline PyObject* PyType_GetModuleName(PyTypeObject* type) {
  return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
}

// PyObject_GetOptionalAttrString (3.13): 1 and a new reference when the attribute exists, 0 and
// nullptr when it does not (no AttributeError left set), -1 on any other error.
static inline int PyObject_GetOptionalAttrString(PyObject* object, const char* name, PyObject** result) {
  *result = PyObject_GetAttrString(object, name);
  if (*result) return 1;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
  PyErr_Clear();
  return 0;
}
#endif
