// Classes HyperliquidClient ... HyperliquidL2BookStream.
#include "pybridge/registry.hpp"

namespace vaskor::py {

bool register_market_data(PyObject*) { return true; }

}  // namespace vaskor::py
