/*
 * Maps each message kind to a string literal, so the returned view stays valid for the whole run.
 */
#include "core_engine/message.hpp"

namespace vaskor::engine {

std::string_view stored_text(MessageKind kind) {
  switch (kind) {
    case MessageKind::Data: return "data";
    case MessageKind::Event: return "event";
    case MessageKind::Command: return "command";
    case MessageKind::System: return "system";
  }
  // Reached only when the value matches no enumerator, for example one cast from 9.
  return "data";
}

}  // namespace vaskor::engine
