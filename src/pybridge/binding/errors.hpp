// Raising Python exceptions from the binding layer, and the internal fault that stops
// the process when one of our own invariants breaks.
#pragma once

#include <string>
#include <string_view>

#include "pybridge/binding/python.hpp"

namespace vaskor::py {

// A failure of an operation, raised when the call returns. Operations of the core
// report failures as values; the bindings map them onto one of these.
struct Failure {
  enum class Kind { Runtime, Value, Type, Overflow, Attribute };
  Kind kind = Kind::Runtime;
  std::string message;

  static Failure runtime(std::string m) { return {Kind::Runtime, std::move(m)}; }
  static Failure value(std::string m) { return {Kind::Value, std::move(m)}; }
};

// Sets `failure` as the current exception. Always returns nullptr for tail calls.
PyObject* raise(const Failure& failure);
PyObject* raise(PyObject* type, std::string_view message);

// TypeError "'{}' object cannot be converted to '{}'" naming `obj`'s type.
bool raise_cannot_convert(PyObject* obj, const char* target_name);
bool raise_already_mutably_borrowed();
bool raise_already_borrowed();

// Re-raises a pending exact TypeError as "argument '{name}': {message}", keeping the
// original's cause; any other pending exception is left as it is. Returns false.
bool wrap_argument_error(const char* name);

// The class's short name from its type ("builtins.Bar" -> "Bar").
const char* short_type_name(PyTypeObject* type);

// Writes a report naming the thread, the place and the message, then aborts. Only for
// conditions that no argument value can cause.
[[noreturn]] void internal_fault(const char* message, const char* file, int line);
// Prints the pending interpreter error first, then ends as internal_fault.
[[noreturn]] void api_fault(const char* file, int line);

}  // namespace vaskor::py

#define VASKOR_FAULT(message) ::vaskor::py::internal_fault((message), __FILE__, __LINE__)
#define VASKOR_API_FAULT() ::vaskor::py::api_fault(__FILE__, __LINE__)
