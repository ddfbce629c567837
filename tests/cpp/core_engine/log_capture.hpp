// Installs a sink that keeps every event for the life of the object.
#pragma once

#include <string>
#include <vector>

#include "core_types/log.hpp"

namespace vaskor::engine::testing {

class LogCapture {
 public:
  LogCapture() {
    log::set_sink([this](const log::Event& event) { events.push_back(event); }, log::Level::Trace);
  }
  ~LogCapture() { log::set_sink(nullptr, log::Level::Off); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& event : events) texts.push_back(event.message);
    return texts;
  }

  std::vector<log::Event> events;
};

}  // namespace vaskor::engine::testing
