// The module's classes, one pair of functions per area: `register_...` builds the area's
// classes into the module (called by the module body in the fixed order of __all__), and
// `describe_...` describes them, in the same order, for the stub file written at build time.
#pragma once

#include "pybridge/binding/python.hpp"

namespace vaskor::py {

class StubWriter;

bool register_core_types(PyObject* module);  // Venue ... RiskConfig
bool register_execution(PyObject* module);   // TwapParams ... MarketConditions
bool register_portfolio(PyObject* module);   // AllocationMethod ... DynamicLimitsConfig
bool register_market_data(PyObject* module);  // HyperliquidClient ... HyperliquidL2BookStream
bool register_stores(PyObject* module);       // PostgresEventStoreConfig ... TimescaleStore
bool register_trading(PyObject* module);      // OrderResult ... HyperliquidTrader
bool register_monitor(PyObject* module);      // DbOrderRecord ... TradeMonitor
bool register_engine(PyObject* module);       // EngineConfig ... LiveNode

void describe_core_types(StubWriter& writer);
void describe_execution(StubWriter& writer);
void describe_portfolio(StubWriter& writer);
void describe_market_data(StubWriter& writer);
void describe_stores(StubWriter& writer);
void describe_trading(StubWriter& writer);
void describe_monitor(StubWriter& writer);
void describe_engine(StubWriter& writer);

}  // namespace vaskor::py
