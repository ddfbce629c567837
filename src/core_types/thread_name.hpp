// The name the operating system shows for a thread (ps, top, a debugger).
#pragma once

namespace vaskor {

// Names the calling thread; best effort, a failure is ignored. Linux keeps at most 15 bytes and
// refuses a longer name, so callers cut theirs first.
void name_this_thread(const char* name) noexcept;

}  // namespace vaskor
