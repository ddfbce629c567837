// Module entry: single-phase initialisation, built once per process, refused in a
// second interpreter.
#include <atomic>
#include <cstdint>
#include <exception>
#include <new>

#include "pybridge/binding/python.hpp"
#include "pybridge/binding/type_builder.hpp"
#include "pybridge/registry.hpp"

namespace vaskor::py {
namespace {

// Builds the vaskor_core module object and hands it to the importer. The exported init function is
// the exception barrier around initialize(), which ties the process to one interpreter id, then
// returns the cached module or builds one through populate_module(). The id and the cached pointer
// are process-wide. The cache is filled only after population succeeds, so a failed import leaves
// it null and the next one builds afresh.
constexpr const char* kVersion = VASKOR_VERSION;  // from project(VERSION) in CMakeLists.txt

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(kVersion); }

PyMethodDef g_version_def{"version", &version, METH_NOARGS, "version()\n--\n\n"};

int populate_module(PyObject* module) {
  // Returns a new reference. The function object takes its own, so this one is dropped right after
  // the call, whether or not it succeeded.
  PyObject* module_name = PyModule_GetNameObject(module);
  if (!module_name) return -1;
  PyObject* function = PyCMethod_New(&g_version_def, module, module_name, nullptr);
  Py_DECREF(module_name);
  if (!function) return -1;
  const bool ok = add_to_module(module, "version", function);
  Py_DECREF(function);
  if (!ok) return -1;
  // The chain stops at the first registration that returns false, and the -1 makes initialize()
  // drop the half-filled module.
  if (!register_core_types(module) || !register_execution(module) || !register_portfolio(module) ||
      !register_market_data(module) || !register_stores(module) || !register_trading(module) ||
      !register_monitor(module) || !register_engine(module))
    return -1;
  return 0;
}

PyModuleDef g_module_def{PyModuleDef_HEAD_INIT, "vaskor_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

std::atomic<std::int64_t> g_interpreter_id{-1};
PyObject* g_module_cache = nullptr;

PyObject* initialize() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
  }
  std::int64_t expected = -1;
  // A failed exchange writes the stored id into expected. With 0 stored, a repeat import from
  // interpreter 0 passes, while one from interpreter 1 sees 0 != 1 and is refused.
  if (!g_interpreter_id.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError, "vaskor_core does not support sub-interpreters");
    return nullptr;
  }
  if (g_module_cache) return Py_NewRef(g_module_cache);
  PyObject* module = PyModule_Create2(&g_module_def, 1013);
  if (!module) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
  }
  if (populate_module(module) != 0) {
    Py_DECREF(module);
    return nullptr;
  }
  // Looked at again because population runs Python code, during which another import can fill the
  // cache. The module cached first wins, so all importers share one object.
  if (g_module_cache) {
    Py_DECREF(module);
  } else {
    g_module_cache = module;
  }
  // The cache keeps its own reference, and the caller gets a new one to own.
  return Py_NewRef(g_module_cache);
}

}  // namespace
}  // namespace vaskor::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_vaskor_core() {
  // Building the type tables allocates; running out of memory fails the import instead
  // of letting an exception cross into the interpreter.
  try {
    return vaskor::py::initialize();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}
