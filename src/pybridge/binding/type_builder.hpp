// Turns a type-erased class description into a heap type named "builtins.{name}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pybridge/binding/python.hpp"

namespace vaskor::py {

struct TypeBuild {
  const char* name = nullptr;
  Py_ssize_t basicsize = 0;
  destructor dealloc = nullptr;
  newfunc tp_new = nullptr;             // nullptr: calling the class is refused
  vectorcallfunc vectorcall = nullptr;  // the fast path of the constructor
  reprfunc repr = nullptr;
  reprfunc str = nullptr;
  richcmpfunc richcompare = nullptr;
  unaryfunc nb_int = nullptr;
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getset;
  std::vector<PyMemberDef> members;     // fields read straight from an object slot
  std::vector<const char*> field_order;  // every field, declared order: the class dict keeps it
  setattrofunc setattro = nullptr;
  std::string doc;  // the composed class doc; empty sets no doc
};

// Keeps `text` for the life of the process (method and field docs must outlive types).
const char* persistent_text(std::string text);

// Builds the type; nullptr with the interpreter's error set on failure.
PyTypeObject* build_type(TypeBuild&& build);

// Sets each (name, value) on the type in order, consuming the references. On failure
// raises RuntimeError "An error occurred while initializing `{}.__dict__`".
bool set_class_attributes(PyTypeObject* type, const char* class_name,
                          std::vector<std::pair<const char*, PyObject*>>&& attributes);

// Wraps the pending error as RuntimeError "An error occurred while initializing class {}".
void raise_class_init_error(const char* class_name);

// Appends `name` to the module's __all__ (creating it) and sets the attribute.
bool add_to_module(PyObject* module, const char* name, PyObject* value);

// The attribute setter of a class whose fields in `read_only` are object members: those say
// what a getset field without a setter says ("attribute 'x' of 'builtins.C' objects is not
// writable"), and every other name gets what the generic setter gives a class without one.
int setattr_refusing_members(PyObject* self, PyObject* name, PyObject* value, const char* const* read_only,
                             std::size_t count);

// Slots shared by every enumeration: values live in the same byte of every object.
PyObject* enum_richcompare(PyObject* self, PyObject* other, int op);
PyObject* enum_int(PyObject* self);
PyObject* enum_variant_object(PyTypeObject* type, std::uint8_t value);

}  // namespace vaskor::py
