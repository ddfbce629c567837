// Collects the log events of a test (from any thread) until it ends.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core_types/log.hpp"

namespace vaskor::persistence::testing {

class LogCapture {
 public:
  LogCapture() {
    log::set_sink(
        [this](const log::Event& event) {
          std::lock_guard lock(mutex_);
          events_.push_back(event);
        },
        log::Level::Info);
  }
  ~LogCapture() { log::set_sink({}, log::Level::Off); }

  // "LEVEL message" of every event of `target`, in order.
  std::vector<std::string> lines(std::string_view target) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.target == target) out.push_back(std::string(log::level_name(e.level)) + " " + e.message);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<log::Event> events_;
};

}  // namespace vaskor::persistence::testing
