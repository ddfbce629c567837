// The market-data schema: seventeen hypertables with their indexes, four continuous
// aggregates over trades and a compression policy per table. Every statement may run
// again on a database that already holds its object.
#pragma once

namespace vaskor::persistence {

extern const char* const kTimescaleSchema;

}  // namespace vaskor::persistence
