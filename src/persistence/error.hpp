// Failures of the stores: an outermost message, which is all a caller is shown, over the
// cause it was put on top of (kept for logs and tests, never shown from Python).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vaskor::persistence {

struct DbError {
  std::string message;
  std::string cause;  // empty when the message is the original failure
};

template <class T>
using DbResult = std::expected<T, DbError>;

inline DbError db_error(std::string message) { return DbError{std::move(message), {}}; }

// Puts `outer` on top of `inner`; the inner chain collapses into one cause text.
inline DbError wrap_error(std::string outer, const DbError& inner) {
  std::string cause = inner.message;
  if (!inner.cause.empty()) {
    cause += ": ";
    cause += inner.cause;
  }
  return DbError{std::move(outer), std::move(cause)};
}

}  // namespace vaskor::persistence
