// The failure value of the engine, the circuit breaker's owners and the live node: a
// message text that the Python layer raises as it stands.
#pragma once

#include <expected>
#include <string>

namespace vaskor::engine {

struct EngineError {
  std::string message;
};

template <class T>
using Result = std::expected<T, EngineError>;

inline std::unexpected<EngineError> fail(std::string message) { return std::unexpected(EngineError{std::move(message)}); }

}  // namespace vaskor::engine
