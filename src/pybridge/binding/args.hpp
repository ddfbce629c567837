// Matching of call arguments to parameters: positional first, then keywords in call
// order, then the check for missing required parameters. Allocates nothing unless the
// call is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pybridge/binding/python.hpp"

namespace vaskor::py {

struct CallDesc {
  const char* class_name = "";
  const char* func_name = "";        // the method's name, or "__new__" for a constructor
  const char* const* names = nullptr;  // parameter names in declaration order
  PyObject** interned = nullptr;       // interned str of each name, made by prepare()
  int count = 0;
  int required = 0;                    // the leading `required` parameters have no default

  // Interns the names; called once when the owning class is built.
  bool prepare();
};

// Fills `slots` (count entries, borrowed references or nullptr) from a vectorcall.
bool match_fast(const CallDesc& desc, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** slots);
// The same for the tuple-and-dict form of a type's creation slot.
bool match_tuple(const CallDesc& desc, PyObject* args, PyObject* kwargs, PyObject** slots);

// A parameter as a signature shows it: its name and, when it has one, its default's text.
struct ParamSpec {
  const char* name;
  std::optional<std::string> default_text;
};

// "name($self, a, b=10)\n--\n\n" (or "(a, b=10)" for a class when `name` is the class)
std::string text_signature(const char* name, bool with_self, const std::vector<ParamSpec>& params);

}  // namespace vaskor::py
