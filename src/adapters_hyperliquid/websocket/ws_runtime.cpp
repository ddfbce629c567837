#include "adapters_hyperliquid/websocket/ws_runtime.hpp"

#include <exception>
#include <new>
#include <system_error>

#include "adapters_hyperliquid/websocket/ws_runtime_impl.hpp"

namespace vaskor::hyperliquid {

std::expected<WsRuntime, std::string> WsRuntime::create() {
  try {
    return WsRuntime(std::make_unique<Impl>());
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

WsRuntime::WsRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsRuntime::WsRuntime(WsRuntime&&) noexcept = default;
WsRuntime& WsRuntime::operator=(WsRuntime&&) noexcept = default;
WsRuntime::~WsRuntime() = default;

}  // namespace vaskor::hyperliquid
