#include "adapters_hyperliquid/websocket/l2_book_stream.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "adapters_hyperliquid/websocket/ws_client.hpp"
#include "adapters_hyperliquid/ws_subscription.hpp"

namespace vaskor::hyperliquid {
namespace {

// Linux keeps at most 15 bytes of a thread's name; the cut falls on a character boundary.
std::string os_thread_name(const std::string& name) {
  constexpr std::size_t kMax = 15;
  if (name.size() <= kMax) return name;
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace

std::string l2_book_thread_name(std::string_view coin) {
  std::string name = "vaskor-hl-l2-";
  name += coin;
  return name;
}

MarketDataHandler::Callback l2_book_stream_callback(L2BookSender sender) {
  return [sender = std::move(sender)](HyperliquidWsMessage message) {
    if (auto* book = std::get_if<HyperliquidWsMessage::L2Book>(&message.value))
      sender.send(L2BookStreamItem::update(records::HyperliquidL2BookUpdate::from_book(std::move(book->data))));
  };
}

void run_l2_book_stream(std::string coin, HyperliquidAdapterConfig config, L2BookSender sender,
                        const RuntimeFactory& make_runtime) {
  auto runtime = make_runtime();
  if (!runtime) {
    sender.send(L2BookStreamItem::error("Failed to create runtime for " + coin + ": " + runtime.error()));
    return;
  }
  const std::vector<WsSubscription> subscriptions{WsSubscription{WsSubscriptionKind::L2Book, coin}};
  // The loop never fails; it ends only at a set attempt limit.
  (void)run_market_data_stream(std::move(*runtime), std::move(config), subscriptions,
                               l2_book_stream_callback(sender));
}

std::expected<L2BookReceiver, std::string> start_l2_book_stream(std::string coin, HyperliquidAdapterConfig config) {
  std::string name = l2_book_thread_name(coin);
  if (name.find('\0') != std::string::npos)
    return std::unexpected(std::string("thread name may not contain interior null bytes"));
  auto [sender, receiver] = make_l2_book_channel();
  try {
    std::thread worker([name = os_thread_name(name), coin = std::move(coin), config = std::move(config),
                        sender = std::move(sender)]() mutable {
      pthread_setname_np(pthread_self(), name.c_str());
      run_l2_book_stream(std::move(coin), std::move(config), std::move(sender));
    });
    worker.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
  return std::move(receiver);
}

}  // namespace vaskor::hyperliquid
