#include "adapters_hyperliquid/websocket/l2_book_stream.hpp"

#include <openssl/ssl.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "adapters_hyperliquid/websocket/l2_book_reader.hpp"
#include "adapters_hyperliquid/websocket/ws_client.hpp"
#include "adapters_hyperliquid/websocket/ws_subscription.hpp"
#include "core_types/thread_name.hpp"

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

namespace {

// The market-data handler with the stream callback, and a short cut for the messages
// that make nearly all of the feed: a plain book goes straight to its update.
class L2BookStreamHandler final : public WsMessageHandler {
 public:
  explicit L2BookStreamHandler(const L2BookSender& sender)
      : sender_(sender), general_(l2_book_stream_callback(sender)) {}

  void on_message(std::string text) const override {
    if (auto update = read_plain_l2_book_update(text)) {
      sender_.send(L2BookStreamItem::update(std::move(*update)));
      return;
    }
    general_.on_message(std::move(text));
  }
  void on_connected() const override { general_.on_connected(); }
  void on_disconnected() const override { general_.on_disconnected(); }
  void on_error(std::string error) const override { general_.on_error(std::move(error)); }

 private:
  L2BookSender sender_;
  MarketDataHandler general_;
};

}  // namespace

void run_l2_book_stream(std::string coin, HyperliquidAdapterConfig config, L2BookSender sender,
                        const RuntimeFactory& make_runtime, WsStopSource stop) {
  auto runtime = make_runtime();
  if (!runtime) {
    sender.send(L2BookStreamItem::error("Failed to create runtime for " + coin + ": " + runtime.error()));
    return;
  }
  runtime->stop_with(stop);
  const L2BookStreamHandler handler(sender);
  std::vector<std::string> texts{WsSubscription{WsSubscriptionKind::L2Book, coin}.to_message()};
  // The loop never fails; it ends at a set attempt limit or when stopped.
  (void)HyperliquidWsClient(std::move(config), std::move(texts)).run(std::move(*runtime), handler);
}

namespace {

// Every worker thread not yet joined. A worker is joined once it has ended (by the next
// start) or at the end of the process, so none runs while the process tears down what it
// uses, and none is left as an unjoined thread.
class WorkerRegistry {
 public:
  WorkerRegistry() {
    // OpenSSL's own exit-time clean-up is registered now, before this object's destructor,
    // so it runs after the workers have been joined.
    OPENSSL_init_ssl(0, nullptr);
    pthread_atfork(nullptr, nullptr, &forget_in_child);
  }
  ~WorkerRegistry() { stop_all(); }

  template <class Body>
  std::expected<void, std::string> start(WsStopSource stop, Body body) {
    std::lock_guard lock(mutex_);
    join_ended();
    if (closed_) return std::unexpected(std::string("the process is shutting down"));
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
      workers_.reserve(workers_.size() + 1);  // a started thread must find its place
      std::thread thread([body = std::move(body), ended]() mutable {
        body();
        ended->store(true, std::memory_order_release);
      });
      workers_.push_back(Worker{std::move(thread), std::move(stop), std::move(ended)});
    } catch (const std::system_error& e) {
      return std::unexpected(e.code().message());
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("out of memory"));
    }
    return {};
  }

  // Joins the workers that have ended; waits for none that is still running.
  void join_ended_now() {
    std::lock_guard lock(mutex_);
    join_ended();
  }

  void stop_all() {
    std::vector<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      workers.swap(workers_);
    }
    for (auto& worker : workers) worker.stop.request_stop();
    for (auto& worker : workers) worker.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    WsStopSource stop;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  // A worker whose body has returned only has its thread's exit left: joining is short.
  void join_ended() {
    std::erase_if(workers_, [](Worker& worker) {
      if (!worker.ended->load(std::memory_order_acquire)) return false;
      worker.thread.join();
      return true;
    });
  }

  // A forked child has none of the parent's threads: it must neither stop nor join them.
  // The lock may have been held at the fork by a thread the child does not have.
  static void forget_in_child();

  std::mutex mutex_;
  std::vector<Worker> workers_;
  bool closed_ = false;
};

WorkerRegistry& worker_registry();

void WorkerRegistry::forget_in_child() {
  WorkerRegistry& registry = worker_registry();
  new (&registry.mutex_) std::mutex();
  // Threads that are not joined may not be destroyed: their handles are left behind, and
  // the moved-from list is empty.
  new std::vector<Worker>(std::move(registry.workers_));
}

WorkerRegistry& worker_registry() {
  static WorkerRegistry registry;
  return registry;
}

}  // namespace

L2BookStream::L2BookStream(L2BookReceiver receiver, WsStopSource stop)
    : receiver_(std::move(receiver)), stop_(std::move(stop)) {}

L2BookStream::~L2BookStream() {
  stop();
  // Workers of streams released earlier have ended by now: their threads are joined here
  // rather than at the next start.
  worker_registry().join_ended_now();
}

std::expected<L2BookStream, std::string> start_l2_book_stream(std::string coin, HyperliquidAdapterConfig config) {
  std::string name = l2_book_thread_name(coin);
  if (name.find('\0') != std::string::npos)
    return std::unexpected(std::string("thread name may not contain interior null bytes"));
  auto [sender, receiver] = make_l2_book_channel();
  WsStopSource stop;
  auto started = worker_registry().start(
      stop, [name = os_thread_name(name), coin = std::move(coin), config = std::move(config),
             sender = std::move(sender), stop]() mutable {
        name_this_thread(name.c_str());
        run_l2_book_stream(std::move(coin), std::move(config), std::move(sender), &WsRuntime::create, stop);
      });
  if (!started) return std::unexpected(std::move(started.error()));
  return L2BookStream(std::move(receiver), std::move(stop));
}

void stop_all_l2_book_streams() { worker_registry().stop_all(); }

}  // namespace vaskor::hyperliquid
