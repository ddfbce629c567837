// Cost of one limit order through the trader core: the client order id from a nonce, the
// request, the checks, the order wire, the second nonce, the signature and the posted
// body, all under the trader's lock. When the test support library is built, also one
// whole placement against a local scripted server (a new connection per request, as that
// server closes each one), for scale.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/exchange/exchange_orders.hpp"
#include "adapters_hyperliquid/exchange/trader.hpp"
#ifdef VASKOR_BENCH_MOCK_SERVER
#include "support/mock_http_server.hpp"
#endif

namespace {

using namespace vaskor::hyperliquid;

constexpr const char* kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr int kRepeats = 7;

template <typename Body>
double best_ns_per_op(int iterations, Body body) {
  double best = 1e300;
  for (int r = 0; r < kRepeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / iterations);
  }
  return best;
}

HyperliquidTrader trader_at(const std::string& rest_url) {
  auto trader = HyperliquidTrader::create(HyperliquidAdapterConfig::with_endpoints("ws://unused", rest_url, false), kKey);
  if (!trader) {
    std::fprintf(stderr, "trader: %s\n", trader.error().to_string().c_str());
    std::exit(1);
  }
  trader->with_client([](ExchangeClient& client) {
    const std::vector<std::string> universe{"BTC", "ETH", "SOL", "ARB"};
    client.replace_asset_indices(universe);
  });
  return std::move(*trader);
}

}  // namespace

int main() {
  HyperliquidTrader trader = trader_at("http://127.0.0.1:1");
  std::size_t sink = 0;
  const double body_ns = best_ns_per_op(100'000, [&] {
    trader.with_client([&](ExchangeClient& client) {
      const PlaceOrderRequest request = limit_order_request(client, "ARB", true, 0.5, 42000.0, false, false);
      auto signed_request = sign_order(client, request);
      sink += signed_request->to_json_bytes().size();
    });
  });
  std::printf("limit order through the trader core, build + sign + body  %9.1f ns/op\n", body_ns);

#ifdef VASKOR_BENCH_MOCK_SERVER
  constexpr int kOrders = 300;
  double placed_ns = 1e300;
  for (int r = 0; r < 3; ++r) {
    vaskor::testing::MockHttpServer server;
    for (int i = 0; i < kOrders; ++i)
      server.enqueue(
          {200, R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":1}}]}}})"});
    HyperliquidTrader online = trader_at(server.base_url());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kOrders; ++i)
      sink += online.place_limit_order("ARB", true, 0.5, 42000.0, false, false).has_value();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    placed_ns = std::min(placed_ns, elapsed.count() / kOrders);
  }
  std::printf("whole placement against a local server (new connection each) %9.1f ns/op\n", placed_ns);
  std::printf("RESULT placement_ns=%.1f\n", placed_ns);
#endif
  std::printf("RESULT order_body_ns=%.1f\n", body_ns);
  return sink == 0 ? 1 : 0;
}
