// Thread identities given by the module: small numbers handed out on a thread's first
// use, independent of the interpreter's idents.
#pragma once

#include <cstdint>

namespace vaskor::py {

std::uint64_t current_thread_id();

}  // namespace vaskor::py
