/*
 * Checks that naming a thread affects the calling thread and leaves the test's own thread
 * unchanged. Two short-lived threads name themselves and read the name back, one through pthread
 * and one through this_thread_name.
 */
#include "core_types/thread_name.hpp"

#include <pthread.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The name as the system reports it, read in the named thread itself.
TEST(ThreadName, NamesTheCallingThreadOnly) {
  char before[32] = {};
  pthread_getname_np(pthread_self(), before, sizeof before);
  std::string named;
  std::thread worker([&] {
    // Fifteen characters and the terminator fill the 16 bytes Linux allows for a thread name.
    vaskor::name_this_thread("vaskor-test-15b");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    named = name;
  });
  // Joining first makes the string written by the worker safe to read here.
  worker.join();
  EXPECT_EQ(named, "vaskor-test-15b");
  std::string read_back;
  std::thread reader([&] {
    vaskor::name_this_thread("vaskor-read");
    char name[32];
    vaskor::this_thread_name(name, sizeof name);
    read_back = name;
  });
  reader.join();
  EXPECT_EQ(read_back, "vaskor-read");
  char after[32] = {};
  pthread_getname_np(pthread_self(), after, sizeof after);
  EXPECT_EQ(std::string(after), std::string(before));
}

}  // namespace
