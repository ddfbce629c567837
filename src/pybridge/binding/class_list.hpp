// The classes of one area, in the order they join the module. The same list builds their
// types when the module is imported and describes them for the stub file at build time.
#pragma once

#include "pybridge/binding/class_def.hpp"
#include "pybridge/binding/class_stub.hpp"
#include "pybridge/binding/python.hpp"
#include "pybridge/binding/stub_writer.hpp"

namespace vaskor::py {

template <class... T>
struct ClassList {
  static bool register_all(PyObject* module) { return (register_class<T>(module) && ...); }
  static void describe_all(StubWriter& writer) { (describe_class<T>(writer), ...); }
};

}  // namespace vaskor::py
