// Cost of one signed order: order wire, action JSON, SHA-256 action hash, HMAC-SHA256
// signature and the posted body. The baseline, measured in the same run, is the same
// JSON writing without the signing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adapters_hyperliquid/exchange/action_signer.hpp"
#include "adapters_hyperliquid/exchange/exchange_action.hpp"
#include "adapters_hyperliquid/exchange/order_request.hpp"

namespace {

using namespace vaskor::hyperliquid;

// One run signs this many orders, each with its own nonce, and the fastest of kRepeats runs is
// reported.
constexpr int kIterations = 100'000;
constexpr int kRepeats = 7;

// The request is built once and shared by both measurements, so filling it in is not timed, while
// to_wire runs inside each timed call.
PlaceOrderRequest example_request() {
  PlaceOrderRequest request;
  request.coin = "BTC";
  request.cloid = "0123456789abcdef";
  request.kind = OrderKind::limit(Tif::Gtc);
  request.price = 42000.0;
  request.size = 0.5;
  request.is_buy = true;
  return request;
}

// Passes the loop index to the body so that each call in a run can use a different nonce. The
// index starts again at 0 in every run, so all runs do the same work and their minimum is a fair
// pick.
template <typename Body>
double best_ns_per_op(Body body) {
  double best = 1e300;
  for (int r = 0; r < kRepeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kIterations; ++i) body(static_cast<std::uint64_t>(i));
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / kIterations);
  }
  return best;
}

}  // namespace

int main() {
  auto signer = ActionSigner::from_private_key(
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", false);
  // The timed body uses the signer without checking it, so a refused key has to end the program
  // here.
  if (!signer) {
    std::fprintf(stderr, "signer: %s\n", signer.error().to_string().c_str());
    return 1;
  }
  const PlaceOrderRequest request = example_request();
  const std::uint64_t base_nonce = 1'700'000'000'000;
  std::size_t sink = 0;

  // Nonces run from 1'700'000'000'000 to 1'700'000'099'999, all 13 digits long, so the body does
  // not change length because of them.
  const double signed_ns = best_ns_per_op([&](std::uint64_t i) {
    ExchangeRequest signed_request =
        signer->sign_action(ExchangeAction::single_order(request.to_wire(3)), base_nonce + i, std::nullopt);
    sink += signed_request.to_json_bytes().size();
  });

  // Writes the action from the same request and joins the body by hand. The r and s strings stay
  // empty, so this body is shorter than a signed one, and the ratio printed below includes writing
  // the signature text as well as computing it.
  const double json_ns = best_ns_per_op([&](std::uint64_t i) {
    const std::string action = ExchangeAction::single_order(request.to_wire(3)).to_json_bytes();
    std::string body = "{\"action\":";
    body += action;
    body += ",\"nonce\":";
    body += std::to_string(base_nonce + i);
    body += ",\"signature\":{\"r\":\"\",\"s\":\"\",\"v\":27}}";
    sink += body.size();
  });

  std::printf("signed order action with body   %9.1f ns/op\n", signed_ns);
  std::printf("unsigned action and body (base) %9.1f ns/op  (signing x%.2f of writing alone)\n", json_ns,
              signed_ns / json_ns);
  std::printf("RESULT sign_and_body_ns=%.1f\n", signed_ns);
  return sink == 0 ? 1 : 0;
}
