// Installs itself as the log sink and keeps every event of a test, from any thread, until it
// ends. The log has one sink: one capture at a time.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core_types/log.hpp"

namespace vaskor::testing {

class LogCapture {
 public:
  explicit LogCapture(log::Level max_level = log::Level::Trace) {
    log::set_sink(
        [this](const log::Event& event) {
          std::lock_guard lock(mutex_);
          events_.push_back(event);
        },
        max_level);
  }
  ~LogCapture() { log::set_sink(nullptr, log::Level::Off); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // A copy: events may still arrive while the test reads.
  std::vector<log::Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // The message of every event, in order.
  std::vector<std::string> messages() const {
    return collect([](const log::Event&) { return true; }, [](const log::Event& e) { return e.message; });
  }
  std::vector<std::string> messages(std::string_view target) const {
    return collect([target](const log::Event& e) { return e.target == target; },
                   [](const log::Event& e) { return e.message; });
  }

  // "LEVEL message" of every event, in order, with " key=value" for each field it carries.
  std::vector<std::string> lines() const {
    return collect([](const log::Event&) { return true; }, &line);
  }
  std::vector<std::string> lines(std::string_view target) const {
    return collect([target](const log::Event& e) { return e.target == target; }, &line);
  }

 private:
  static std::string line(const log::Event& event) {
    std::string text = std::string(log::level_name(event.level)) + " " + event.message;
    for (const log::Field& field : event.fields) text += " " + field.key + "=" + field.value;
    return text;
  }

  template <class Keep, class Show>
  std::vector<std::string> collect(Keep keep, Show show) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const log::Event& event : events_)
      if (keep(event)) out.push_back(show(event));
    return out;
  }

  mutable std::mutex mutex_;
  std::vector<log::Event> events_;
};

}  // namespace vaskor::testing
