/*
 * Turns each query struct into the JSON text to post. `to_json_bytes` hands the struct to one
 * template, which sets up a writer over an empty string and calls the struct's own `write_json`.
 * The candle request is also written by that method when nested in its snapshot request, so its
 * keys are spelled in one place.
 */
#include "adapters_hyperliquid/info/info_requests.hpp"

#include "adapters_hyperliquid/json/json_writer.hpp"

namespace vaskor::hyperliquid {
namespace {

// Needs only a `write_json` member, so the request types share no base class.
template <typename Record>
std::string json_bytes(const Record& record) {
  std::string out;
  JsonWriter writer(out);
  record.write_json(writer);
  return out;
}

}  // namespace

void InfoRequest::write_json(JsonWriter& w) const { w.begin_object().key("type").value(type).end_object(); }

void DexInfoRequest::write_json(JsonWriter& w) const {
  w.begin_object().key("type").value(type);
  // Tests presence, not content: a present but empty `dex` is still written.
  if (dex) w.key("dex").value(*dex);
  w.end_object();
}

void CoinInfoRequest::write_json(JsonWriter& w) const {
  w.begin_object().key("type").value(type).key("coin").value(coin).end_object();
}

void UserInfoRequest::write_json(JsonWriter& w) const {
  w.begin_object().key("type").value(type).key("user").value(user).end_object();
}

void CandleRequest::write_json(JsonWriter& w) const {
  w.begin_object().key("coin").value(coin).key("interval").value(interval);
  w.key("startTime").value(start_time).key("endTime").value(end_time);
  if (dex) w.key("dex").value(*dex);
  w.end_object();
}

void CandleSnapshotRequest::write_json(JsonWriter& w) const {
  // The last key is left without a value; the object written by the next call becomes that value,
  // so nothing may come between them.
  w.begin_object().key("type").value(type).key("req");
  req.write_json(w);
  w.end_object();
}

std::string InfoRequest::to_json_bytes() const { return json_bytes(*this); }
std::string DexInfoRequest::to_json_bytes() const { return json_bytes(*this); }
std::string CoinInfoRequest::to_json_bytes() const { return json_bytes(*this); }
std::string UserInfoRequest::to_json_bytes() const { return json_bytes(*this); }
std::string CandleRequest::to_json_bytes() const { return json_bytes(*this); }
std::string CandleSnapshotRequest::to_json_bytes() const { return json_bytes(*this); }

}  // namespace vaskor::hyperliquid
