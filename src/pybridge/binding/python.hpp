// The one place that includes the interpreter's C API, and the one place that knows which
// CPython version it is built against (see python_compat.hpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "pybridge/binding/python_compat.hpp"
