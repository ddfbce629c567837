/*
 * Sorts the arguments of a Python call into an array with one slot per parameter, where a null
 * slot means "not given". match_fast() and match_tuple() differ only in how the call hands over
 * its arguments; both share the helpers that place keywords and word the errors. A refused call
 * returns false with a TypeError set, and the slots may then be partly filled. CallDesc::prepare()
 * must have succeeded before keywords are matched, because find_parameter() reads the interned
 * names.
 */
#include "pybridge/binding/args.hpp"

#include <cstring>
#include <string>

namespace vaskor::py {
namespace {

std::string full_name(const CallDesc& desc) {
  std::string name = desc.class_name;
  name += '.';
  name += desc.func_name;
  name += "()";
  return name;
}

// Returns false in every case, so that a caller can return its result directly. With 1 required of
// 3 parameters and 4 given, the text says "takes from 1 to 3 positional arguments but 4 were
// given".
bool too_many_positional(const CallDesc& desc, Py_ssize_t given) {
  const std::string name = full_name(desc);
  const char* verb = given == 1 ? "was" : "were";
  if (desc.required == desc.count) {
    PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given", name.c_str(), desc.count,
                 given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %d to %d positional arguments but %zd %s given", name.c_str(),
                 desc.required, desc.count, given, verb);
  }
  return false;
}

// Looks only at the leading required slots; an omitted optional parameter stays null for the
// caller to fill with its default.
bool missing_required(const CallDesc& desc, PyObject* const* slots) {
  std::vector<const char*> missing;
  for (int i = 0; i < desc.required; ++i)
    if (!slots[i]) missing.push_back(desc.names[i]);
  if (missing.empty()) return true;
  std::string list;
  // Joins the names as Python does: 'a' and 'b' for two, 'a', 'b', and 'c' for three.
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) {
      if (missing.size() == 2) list += " and ";
      else if (i + 1 == missing.size()) list += ", and ";
      else list += ", ";
    }
    list += '\'';
    list += missing[i];
    list += '\'';
  }
  const std::string name = full_name(desc);
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", name.c_str(), missing.size(),
               missing.size() == 1 ? "argument" : "arguments", list.c_str());
  return false;
}

// Index of the parameter named `keyword`, or -1. Interned names match by identity.
int find_parameter(const CallDesc& desc, PyObject* keyword) {
  // Python interns the keyword names written in a call, so this pointer comparison usually settles
  // it. The comparison by text below is for strings made at run time.
  for (int i = 0; i < desc.count; ++i)
    if (desc.interned[i] == keyword) return i;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_Check(keyword) ? PyUnicode_AsUTF8AndSize(keyword, &size) : nullptr;
  if (!utf8) {
    // A keyword that is not a str, or has no UTF-8 form, counts as unknown. The error is cleared
    // so that place_keyword() can set its own.
    PyErr_Clear();
    return -1;
  }
  for (int i = 0; i < desc.count; ++i) {
    const std::size_t length = std::strlen(desc.names[i]);
    // Comparing the lengths first also rejects a keyword that continues after an embedded zero
    // byte.
    if (length == static_cast<std::size_t>(size) && std::memcmp(desc.names[i], utf8, length) == 0) return i;
  }
  return -1;
}

bool place_keyword(const CallDesc& desc, PyObject* keyword, PyObject* value, PyObject** slots) {
  const int index = find_parameter(desc, keyword);
  if (index < 0) {
    const std::string name = full_name(desc);
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", name.c_str(), keyword);
    return false;
  }
  // The slot may have been filled by position or by an earlier keyword: for a first parameter a,
  // f(1, a=2) ends here.
  if (slots[index]) {
    const std::string name = full_name(desc);
    PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", name.c_str(), desc.names[index]);
    return false;
  }
  slots[index] = value;
  return true;
}

}  // namespace

bool CallDesc::prepare() {
  // A repeated call does nothing. With no parameters the array stays null, which is fine because
  // the loops over it run zero times.
  if (interned || count == 0) return true;
  interned = new PyObject*[static_cast<std::size_t>(count)];
  for (int i = 0; i < count; ++i) {
    interned[i] = PyUnicode_InternFromString(names[i]);
    if (!interned[i]) return false;
  }
  return true;
}

bool match_fast(const CallDesc& desc, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** slots) {
  if (nargs > desc.count) return too_many_positional(desc, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
  // The caller's array may be uninitialized. Both the duplicate check and the missing check take
  // null to mean empty, so this must come before the keywords.
  for (Py_ssize_t i = nargs; i < desc.count; ++i) slots[i] = nullptr;
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    // In a vectorcall the keyword values follow the positional ones in `args`: with 2 positional
    // arguments, keyword 0 has its value in args[2].
    for (Py_ssize_t k = 0; k < nkw; ++k)
      if (!place_keyword(desc, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], slots)) return false;
  }
  // With at least `required` positional arguments all required slots are filled, so the scan is
  // skipped.
  if (nargs < desc.required) return missing_required(desc, slots);
  return true;
}

bool match_tuple(const CallDesc& desc, PyObject* args, PyObject* kwargs, PyObject** slots) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > desc.count) return too_many_positional(desc, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  for (Py_ssize_t i = nargs; i < desc.count; ++i) slots[i] = nullptr;
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject* key;
    PyObject* value;
    // The key and value are borrowed from the dict, so the slots are good only while the caller
    // keeps `args` and `kwargs` alive.
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (!place_keyword(desc, key, value, slots)) return false;
  }
  if (nargs < desc.required) return missing_required(desc, slots);
  return true;
}

std::string text_signature(const char* name, bool with_self, const std::vector<ParamSpec>& params) {
  std::string text = name;
  text += '(';
  bool first = true;
  if (with_self) {
    text += "$self";
    first = false;
  }
  for (const auto& param : params) {
    if (!first) text += ", ";
    text += param.name;
    if (param.default_text) {
      text += '=';
      text += *param.default_text;
    }
    first = false;
  }
  // CPython looks for this ending to split the signature from the docstring, so the text has to
  // match exactly.
  text += ")\n--\n\n";
  return text;
}

}  // namespace vaskor::py
