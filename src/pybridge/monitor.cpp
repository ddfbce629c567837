// Classes DbOrderRecord ... TradeMonitor.
#include "pybridge/registry.hpp"

namespace vaskor::py {

bool register_monitor(PyObject*) { return true; }

}  // namespace vaskor::py
