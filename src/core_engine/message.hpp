// The envelope that the engine's queues hold and the event store writes, one row each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaskor::engine {

enum class MessageKind : std::uint8_t { Data, Event, Command, System };

// "data", "event", "command" or "system": the text a kind is stored as.
std::string_view stored_text(MessageKind kind);

struct Message {
  std::uint64_t message_id = 0;
  MessageKind kind = MessageKind::Data;
  std::string topic;
  std::uint8_t priority = 0;
  std::uint64_t timestamp = 0;
  std::optional<std::uint64_t> correlation_id;
  std::optional<std::string> reply_to;
  std::vector<std::uint8_t> payload;  // never looked into by the bus
};

}  // namespace vaskor::engine
