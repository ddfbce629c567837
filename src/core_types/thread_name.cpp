#include "core_types/thread_name.hpp"

#include <pthread.h>

namespace vaskor {

void name_this_thread(const char* name) noexcept {
#ifdef __APPLE__
  // macOS can name only the calling thread, so its call takes no thread.
  pthread_setname_np(name);
#else
  pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace vaskor
