// Classes PostgresEventStoreConfig ... TimescaleStore.
#include "pybridge/registry.hpp"

namespace vaskor::py {

bool register_stores(PyObject*) { return true; }

}  // namespace vaskor::py
