/*
 * Checks that events reach the installed sink according to their level, and that without a sink
 * nothing is enabled.
 */
#include "core_types/log.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vaskor::log::Event;
using vaskor::log::Level;

TEST(Log, NoSinkMeansNothingIsEnabled) {
  EXPECT_FALSE(vaskor::log::enabled(Level::Error));
  bool built = false;
  // The message is a lambda called on the spot, so built would turn true if the macro evaluated
  // its arguments while logging is off.
  VASKOR_LOG(Level::Error, "t", [&] { built = true; return std::string("x"); }());
  EXPECT_FALSE(built);
}

TEST(Log, SinkReceivesEventsUpToItsLevel) {
  std::vector<Event> events;
  // The sink refers to the local events, so it must be removed before the test returns.
  vaskor::log::set_sink([&](const Event& e) { events.push_back(e); }, Level::Info);
  VASKOR_LOG(Level::Warn, "vaskor_core_engine", "warned", {{"count", "3"}});
  VASKOR_LOG(Level::Debug, "vaskor_core_engine", "dropped");
  // Trace would admit every level, so the missing sink alone must silence the next event.
  vaskor::log::set_sink(nullptr, Level::Trace);
  VASKOR_LOG(Level::Error, "vaskor_core_engine", "after removal");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "vaskor_core_engine");
  EXPECT_EQ(events[0].level, Level::Warn);
  EXPECT_EQ(events[0].message, "warned");
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(events[0].fields[0].key, "count");
  EXPECT_FALSE(vaskor::log::enabled(Level::Error));
}

}  // namespace
