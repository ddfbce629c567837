// Bodies of the unsigned queries posted to "{rest_url}/info". Each writes itself as one
// compact JSON object, keys in declaration order, an absent optional key left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vaskor::hyperliquid {

class JsonWriter;

// {"type":...}: "allPerpMetas", "spotMeta", "outcomeMeta", "allMids".
struct InfoRequest {
  std::string type;

  void write_json(JsonWriter& writer) const;
  std::string to_json_bytes() const;
};

// {"type":...[,"dex":...]}: "meta".
struct DexInfoRequest {
  std::string type;
  std::optional<std::string> dex;

  void write_json(JsonWriter& writer) const;
  std::string to_json_bytes() const;
};

// {"type":...,"coin":...}: "l2Book".
struct CoinInfoRequest {
  std::string type;
  std::string coin;

  void write_json(JsonWriter& writer) const;
  std::string to_json_bytes() const;
};

// {"type":...,"user":...}: "openOrders", "userFills".
struct UserInfoRequest {
  std::string type;
  std::string user;

  void write_json(JsonWriter& writer) const;
  std::string to_json_bytes() const;
};

// {"coin":...,"interval":...,"startTime":...,"endTime":...[,"dex":...]}
struct CandleRequest {
  std::string coin;
  std::string interval;  // "1m", "5m", "15m", "1h", "4h" or "1d"
  std::uint64_t start_time = 0;  // ms since the Unix epoch
  std::uint64_t end_time = 0;    // ms since the Unix epoch
  std::optional<std::string> dex;

  void write_json(JsonWriter& writer) const;
  std::string to_json_bytes() const;
};

// {"type":"candleSnapshot","req":{...}}
struct CandleSnapshotRequest {
  std::string type = "candleSnapshot";
  CandleRequest req;

  void write_json(JsonWriter& writer) const;
  std::string to_json_bytes() const;
};

}  // namespace vaskor::hyperliquid
