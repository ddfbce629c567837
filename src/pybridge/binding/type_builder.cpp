/*
 * Makes Python classes at run time and gives them their shared behaviour. build_type() turns a
 * TypeBuild into a slot list and a spec for PyType_FromSpec, while set_class_attributes() and
 * add_to_module() work on what has been built. build_type() reports failure as nullptr with a
 * Python exception set. The enum functions work on objects that hold one byte, made by
 * enum_variant_object(), which goes round the allocation slot because build_type() sets that slot
 * to refuse.
 */
#include "pybridge/binding/type_builder.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pybridge/binding/errors.hpp"
#include "pybridge/binding/object.hpp"

namespace vaskor::py {
namespace {

// Fills the tp_new slot when a class brings none. Left empty, the slot would be inherited from
// object, and the call would get as far as object.__new__; this way it ends in a TypeError that
// names the class.
PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
  const char* name = type && type->tp_name ? short_type_name(type) : "<unknown>";
  PyErr_Format(PyExc_TypeError, "No constructor defined for %s", name);
  return nullptr;
}

// The allocation slot of every class. The module makes its objects with the generic
// allocator and moves a value in at once; an allocation through the slot comes from
// elsewhere (object.__new__ after a class's __new__ was replaced from Python) and would
// leave an object without a value, so it is refused.
PyObject* refuse_allocation(PyTypeObject* type, Py_ssize_t) {
  PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
  return nullptr;
}

using EnumObject = Object<std::uint8_t>;

// The interpreter files member descriptors before getset ones; the class dict lists its
// fields in declared order all the same, each moved to the end in turn.
bool keep_field_order(PyTypeObject* type, const std::vector<const char*>& fields) {
  PyObject* dict = type->tp_dict;
  // With fields a, b and the dict order b, a: moving a leaves b, a, and moving b then gives a, b.
  for (const char* name : fields) {
    PyObject* descriptor = PyDict_GetItemString(dict, name);  // borrowed
    if (!descriptor) continue;
    // The dict may hold the last reference, so this one keeps the descriptor alive between the
    // delete and the insert.
    const OwnedRef kept(Py_NewRef(descriptor));
    if (PyDict_DelItemString(dict, name) != 0 || PyDict_SetItemString(dict, name, kept.get()) != 0) return false;
  }
  // The dict was changed directly and not through setattr, so the interpreter has to be told to
  // drop its cached lookups.
  PyType_Modified(type);
  return true;
}

}  // namespace

// Every call keeps another string for good, so it suits text made once per type, not text made per
// object or per call.
const char* persistent_text(std::string text) {
  auto* kept = new std::string(std::move(text));  // intentionally never freed
  return kept->c_str();
}

// Returns a new reference, or nullptr with an exception set. Optional parts get a slot only when
// present; where repr, str or setattro is absent, the type inherits what object has.
PyTypeObject* build_type(TypeBuild&& build) {
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(build.dealloc)});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(build.tp_new ? build.tp_new : &refuse_construction)});
  slots.push_back({Py_tp_alloc, reinterpret_cast<void*>(&refuse_allocation)});
  if (build.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(build.repr)});
  if (build.str) slots.push_back({Py_tp_str, reinterpret_cast<void*>(build.str)});
  // A type with a richcompare slot but no hash slot becomes unhashable: the interpreter sets its
  // __hash__ to None.
  if (build.richcompare) slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(build.richcompare)});
  if (build.nb_int) slots.push_back({Py_nb_int, reinterpret_cast<void*>(build.nb_int)});
  if (!build.doc.empty()) {
    // The slot takes a C string, which would end at the first nul and lose the rest of the doc.
    if (build.doc.find('\0') != std::string::npos) {
      PyErr_SetString(PyExc_ValueError, "class doc cannot contain nul bytes");
      return nullptr;
    }
    slots.push_back({Py_tp_doc, const_cast<char*>(persistent_text(build.doc))});
  }
  // The method and attribute tables are referenced by the type, so they live forever.
  if (!build.methods.empty()) {
    // The extra entry is the end marker: the interpreter walks the table until it meets a null
    // name. The getset and member tables below end the same way.
    auto* methods = new PyMethodDef[build.methods.size() + 1];
    std::copy(build.methods.begin(), build.methods.end(), methods);
    methods[build.methods.size()] = PyMethodDef{nullptr, nullptr, 0, nullptr};
    slots.push_back({Py_tp_methods, methods});
  }
  if (!build.getset.empty()) {
    auto* getset = new PyGetSetDef[build.getset.size() + 1];
    std::copy(build.getset.begin(), build.getset.end(), getset);
    getset[build.getset.size()] = PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr};
    slots.push_back({Py_tp_getset, getset});
  }
  if (!build.members.empty()) {
    auto* members = new PyMemberDef[build.members.size() + 1];
    std::copy(build.members.begin(), build.members.end(), members);
    members[build.members.size()] = PyMemberDef{nullptr, 0, 0, 0, nullptr};
    slots.push_back({Py_tp_members, members});
  }
  if (build.setattro) slots.push_back({Py_tp_setattro, reinterpret_cast<void*>(build.setattro)});
  // Slot 0 ends the list. The vector itself is needed only until PyType_FromSpec returns.
  slots.push_back({0, nullptr});

  // PyType_FromSpec takes the part before the last dot as __module__, so a class A gets the name A
  // and the module builtins.
  const std::string qualified = std::string("builtins.") + build.name;
  PyType_Spec spec{};
  spec.name = persistent_text(qualified);
  spec.basicsize = static_cast<int>(build.basicsize);
  spec.itemsize = 0;
  // Py_TPFLAGS_BASETYPE is not among the default flags, so Python code cannot subclass the type.
  spec.flags = Py_TPFLAGS_DEFAULT;
  spec.slots = slots.data();
  PyObject* type = PyType_FromSpec(&spec);
  if (!type) return nullptr;
  auto* type_object = reinterpret_cast<PyTypeObject*>(type);
  // Calling the class takes the fast path without building an argument tuple.
  if (build.vectorcall) type_object->tp_vectorcall = build.vectorcall;
  // With no member descriptors, the attributes already stand in the order of the getset table and
  // need no moving.
  if (!build.members.empty() && !keep_field_order(type_object, build.field_order)) {
    Py_DECREF(type);
    return nullptr;
  }
  return type_object;
}

// Takes over one reference to each value and releases them all, including those after a failure,
// which are no longer set. The first failure is the one reported.
bool set_class_attributes(PyTypeObject* type, const char* class_name,
                          std::vector<std::pair<const char*, PyObject*>>&& attributes) {
  bool ok = true;
  for (auto& [name, value] : attributes) {
    if (ok && PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value) != 0) {
      // Fetched before PyErr_Format, which would overwrite it, and then attached as __cause__;
      // PyException_SetCause steals the reference.
      PyObject* cause = PyErr_GetRaisedException();
      PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing `%s.__dict__`", class_name);
      PyObject* error = PyErr_GetRaisedException();
      PyException_SetCause(error, cause);
      PyErr_SetRaisedException(error);
      ok = false;
    }
    Py_DECREF(value);
  }
  return ok;
}

void raise_class_init_error(const char* class_name) {
  PyObject* cause = PyErr_GetRaisedException();
  PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", class_name);
  PyObject* error = PyErr_GetRaisedException();
  // With no exception pending on entry there is no cause, and the RuntimeError is raised alone.
  if (cause) PyException_SetCause(error, cause);
  PyErr_SetRaisedException(error);
}

bool add_to_module(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = nullptr;
  if (PyObject_GetOptionalAttrString(module, "__all__", &all) < 0) return false;
  if (!all) {
    // A module without __all__ gets a new list. The module holds its own reference to it, and the
    // local one serves the append below.
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) != 0) {
      Py_XDECREF(all);
      return false;
    }
  } else if (!PyList_Check(all)) {
    raise_cannot_convert(all, "list");
    Py_DECREF(all);
    return false;
  }
  PyObject* text = PyUnicode_FromString(name);
  if (!text) {
    Py_DECREF(all);
    return false;
  }
  if (PyList_Append(all, text) != 0) VASKOR_FAULT("could not append __name__ to __all__");
  Py_DECREF(all);
  const int status = PyObject_SetAttr(module, text, value);
  Py_DECREF(text);
  return status == 0;
}

namespace {

// Whether a class on the object's MRO defines `name`: then the generic setter finds its
// descriptor and answers by it. -1 on error.
int class_defines(PyTypeObject* type, PyObject* name) {
  // The MRO runs from the type itself to object, so names such as __class__ count as defined. Both
  // a hit (1) and an error (-1) end the walk.
  PyObject* mro = type->tp_mro;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    const OwnedRef dict(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))));
    const int found = dict ? PyDict_Contains(dict.get(), name) : 0;
    if (found != 0) return found;
  }
  return 0;
}

}  // namespace

// Deleting an attribute arrives here too, with a null value, and meets the same refusals. The
// read-only names are checked first, because a name the class defines would otherwise go to the
// generic setter and be answered in its wording.
int setattr_refusing_members(PyObject* self, PyObject* name, PyObject* value, const char* const* read_only,
                             std::size_t count) {
  PyTypeObject* type = Py_TYPE(self);
  if (!PyUnicode_Check(name)) return PyObject_GenericSetAttr(self, name, value);
  for (std::size_t i = 0; i < count; ++i) {
    if (PyUnicode_CompareWithASCIIString(name, read_only[i]) == 0) {
      PyErr_Format(PyExc_AttributeError, "attribute '%s' of '%s' objects is not writable", read_only[i],
                   type->tp_name);
      return -1;
    }
  }
  const int defined = class_defines(type, name);
  if (defined < 0) return -1;
  if (defined) return PyObject_GenericSetAttr(self, name, value);
  // The generic setter would name this setter as not its own and drop the 3.13 suffix.
  PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'" VASKOR_NO_DICT_FOR_ATTRIBUTES,
               type->tp_name, name);
  return -1;
}

// Compares by value with a member of the same class or an int. NotImplemented is not an error:
// Python then tries the other operand, falls back to identity for == and !=, and raises TypeError
// for an ordering such as <.
PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) {
  auto* receiver = reinterpret_cast<EnumObject*>(self);
  if (receiver->borrow_flag == -1) Py_RETURN_NOTIMPLEMENTED;
  std::int64_t other_value;
  if (PyObject_TypeCheck(other, Py_TYPE(self))) {
    other_value = reinterpret_cast<EnumObject*>(other)->value;
  } else if (PyLong_CheckExact(other) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(other))) {
    other_value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(other));
  } else {
    // Takes larger ints, bools and objects with __index__, so True compares as 1.
    other_value = PyLong_AsLong(other);
    // -1 is also a real value, so only a pending exception tells a failure. A str, or an int too
    // large for a long, ends here.
    if (other_value == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
  }
  // Compared in 64 bits, so 258 is not taken for 2, as it would be if cut to one byte.
  const bool equal = other_value == static_cast<std::int64_t>(receiver->value);
  if (op == Py_EQ) return Py_NewRef(equal ? Py_True : Py_False);
  if (op == Py_NE) return Py_NewRef(equal ? Py_False : Py_True);
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject* enum_int(PyObject* self) {
  return PyLong_FromLong(reinterpret_cast<EnumObject*>(self)->value);
}

// Calls the generic allocator directly, because the type's own tp_alloc refuses. Both fields are
// set before the object is handed out; a borrow_flag of 0 lets enum_richcompare() compare it,
// where -1 would make it decline. Returns a new reference, or nullptr when allocation fails.
PyObject* enum_variant_object(PyTypeObject* type, std::uint8_t value) {
  PyObject* obj = PyType_GenericAlloc(type, 0);
  if (!obj) return nullptr;
  auto* typed = reinterpret_cast<EnumObject*>(obj);
  typed->value = value;
  typed->borrow_flag = 0;
  return obj;
}

}  // namespace vaskor::py
