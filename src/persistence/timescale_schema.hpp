// The market-data schema in two parts. The portable part is seventeen tables with their
// keys and indexes, which plain PostgreSQL takes as well; the TimescaleDB part turns them
// into hypertables, adds four continuous aggregates over trades and a compression policy
// per table. Every statement may run again on a database that already holds its object.
#pragma once

#include <span>

namespace vaskor::persistence {

// One script: run as one batch.
extern const char* const kMarketDataTables;

// The TimescaleDB part, in the order it runs, one statement at a time.
std::span<const char* const> timescale_statements();

}  // namespace vaskor::persistence
