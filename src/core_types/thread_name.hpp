// The name the operating system shows for a thread (ps, top, a debugger).
#pragma once

#include <cstddef>

namespace vaskor {

// Names the calling thread; best effort, a failure is ignored. Linux keeps at most 15 bytes and
// refuses a longer name, so callers cut theirs first.
void name_this_thread(const char* name) noexcept;

// The calling thread's name into `out` (at least 16 bytes), or "<unnamed>" when the system
// gives none. On Linux it asks the kernel, not the C library: musl has pthread_getname_np only
// from 1.2.3 on, and a module that imported it would not load on an older musl.
void this_thread_name(char* out, std::size_t size) noexcept;

}  // namespace vaskor
