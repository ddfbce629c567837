// A readers-writer lock over the system's pthread_rwlock_t, usable with std::shared_lock,
// std::unique_lock and std::lock_guard. std::shared_mutex is that on libstdc++, but libc++
// (the release build's) makes it of a mutex and two condition variables, so every shared
// lock there costs a mutex round trip more: this keeps the fast path the same everywhere.
#pragma once

#include <pthread.h>

namespace vaskor {

class RwLock {
 public:
  RwLock() = default;
  ~RwLock() { pthread_rwlock_destroy(&lock_); }
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  void lock() { pthread_rwlock_wrlock(&lock_); }
  bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_ = PTHREAD_RWLOCK_INITIALIZER;
};

}  // namespace vaskor
