// Classes OrderResult ... HyperliquidTrader.
#include "pybridge/registry.hpp"

namespace vaskor::py {

bool register_trading(PyObject*) { return true; }

}  // namespace vaskor::py
