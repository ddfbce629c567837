// The default connection strings of the two store configurations. Their user name and
// password are settings of the build (CMake cache variables VASKOR_TIMESCALE_DB_CREDENTIALS
// and VASKOR_EVENT_STORE_DB_CREDENTIALS), never part of the source.
#pragma once

#include <string_view>

namespace vaskor::persistence {

// postgresql://{credentials}@localhost:5432/vaskor_timeseries
std::string_view default_timescale_connection_string();
// postgresql://{credentials}@localhost:5432/vaskor
std::string_view default_event_store_connection_string();

}  // namespace vaskor::persistence
