#include "core_types/thread_name.hpp"

#include <pthread.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstring>

namespace vaskor {

void name_this_thread(const char* name) noexcept {
#ifdef __APPLE__
  // macOS can name only the calling thread, so its call takes no thread.
  pthread_setname_np(name);
#else
  pthread_setname_np(pthread_self(), name);
#endif
}

void this_thread_name(char* out, std::size_t size) noexcept {
  if (size == 0) return;
  char name[32] = {};
#ifdef __linux__
  const bool named = ::prctl(PR_GET_NAME, name, 0, 0, 0) == 0;  // at most 16 bytes, NUL included
#else
  const bool named = pthread_getname_np(pthread_self(), name, sizeof name) == 0;
#endif
  const char* text = named && name[0] ? name : "<unnamed>";
  std::strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

}  // namespace vaskor
