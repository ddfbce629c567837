// Registration of the module's classes, one function per area, called by the module
// body in the fixed order of __all__.
#pragma once

#include "pybridge/binding/python.hpp"

namespace vaskor::py {

bool register_core_types(PyObject* module);  // Venue ... RiskConfig
bool register_execution(PyObject* module);   // TwapParams ... MarketConditions
bool register_portfolio(PyObject* module);   // AllocationMethod ... DynamicLimitsConfig
bool register_market_data(PyObject* module);  // HyperliquidClient ... HyperliquidL2BookStream
bool register_stores(PyObject* module);       // PostgresEventStoreConfig ... TimescaleStore
bool register_trading(PyObject* module);      // OrderResult ... HyperliquidTrader
bool register_monitor(PyObject* module);      // DbOrderRecord ... TradeMonitor
bool register_engine(PyObject* module);       // EngineConfig ... LiveNode

}  // namespace vaskor::py
