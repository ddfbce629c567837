// A trader pointed at a scripted local HTTP server, with a clock that stands still (so
// nonces and client order ids are known in advance) and a capturing log sink.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters_hyperliquid/adapter_config.hpp"
#include "adapters_hyperliquid/exchange/exchange_client.hpp"
#include "adapters_hyperliquid/exchange/trader.hpp"
#include "core_types/clock.hpp"
#include "core_types/hex.hpp"
#include "support/log_capture.hpp"
#include "support/mock_http_server.hpp"

namespace vaskor::hyperliquid::test {

// Key bytes 0x00 .. 0x1f and the address they give.
inline const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
inline const std::string kAddress = "0x630dcd2966c4336691125448bbb25b4ff412a49c";
inline constexpr std::uint64_t kStartMs = 1'700'000'000'000;
inline constexpr const char* kExecution = "vaskor_adapters_hyperliquid::execution";

// The signed body computed independently: SHA-256 over "Exchange", "1", the chain id and
// the nonce around the action, then HMAC-SHA256 of that under the key bytes.
inline std::string signed_body(const std::string& action_json, std::uint64_t nonce) {
  auto big_endian = [](std::uint64_t value) {
    std::string out;
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
    return out;
  };
  const std::string input = "Exchange1" + big_endian(1337) + action_json + big_endian(nonce);
  std::uint8_t digest[32];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr), 1);
  std::uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i);
  std::uint8_t mac[32];
  unsigned int mac_size = 0;
  HMAC(EVP_sha256(), key, sizeof key, digest, sizeof digest, mac, &mac_size);
  return R"({"action":)" + action_json + R"(,"nonce":)" + std::to_string(nonce) + R"(,"signature":{"r":")" +
         hex::encode(mac) + R"(","s":")" + hex::encode(digest) + R"(","v":27}})";
}

class TraderTest : public ::testing::Test {
 protected:
  static HyperliquidTrader trader_at(const std::string& rest_url, std::shared_ptr<const WallClock> clock) {
    auto made = HyperliquidTrader::create(HyperliquidAdapterConfig::with_endpoints("ws://unused", rest_url, false), kKey,
                               std::move(clock));
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
  }

  void set_assets(std::vector<std::string> names) {
    trader.with_client([&](ExchangeClient& client) { client.replace_asset_indices(names); });
  }
  std::uint64_t last_nonce() const {
    return trader.with_client(
        [](const ExchangeClient& client) { return client.order_tracker().nonces().last_nonce(); });
  }
  std::size_t tracked_orders() const {
    return trader.with_client([](const ExchangeClient& client) { return client.order_tracker().open_orders().size(); });
  }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) out.push_back(request.body);
    return out;
  }
  std::vector<std::string> messages(const char* target = kExecution) const { return logs.messages(target); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(static_cast<std::int64_t>(kStartMs) * 1'000'000);
  testing::MockHttpServer server;
  HyperliquidTrader trader = trader_at(server.base_url(), clock);
  testing::LogCapture logs;  // made after the trader: only what a test does is captured
};

}  // namespace vaskor::hyperliquid::test
