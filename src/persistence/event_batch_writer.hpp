// Writing a batch of engine messages to event_log so that none is lost or stored twice:
// the batch goes in one transaction, in order, by binary COPY (two round trips). What the
// server cannot take now (connection lost, server away or busy) stays in the batch for
// the next flush; a batch whose COMMIT went out but whose outcome never came back is
// first looked up by its transaction id. A batch the server refuses is written again row
// by row, and only the refused rows are dropped, each logged with its id and reason.
// Should that be refused at its COMMIT (a deferred check), it is written row by row once
// more with every check made at its row, and if even that is refused at COMMIT, each row
// goes in a transaction of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core_engine/message.hpp"
#include "persistence/connection_pool.hpp"
#include "persistence/error.hpp"

namespace vaskor::persistence {

struct EventBatch {
  std::vector<engine::Message> messages;  // oldest first
  // The first `in_doubt` messages went out with a COMMIT whose outcome is not known: the
  // transaction `in_doubt_xid` (a 64-bit transaction id, as text).
  std::size_t in_doubt = 0;
  std::string in_doubt_xid;

  void drop_oldest(std::size_t count);
};

// Writes the whole batch in one transaction (one per row, for a batch refused at COMMIT
// even row by row). On success the batch is empty; refused rows are dropped and logged,
// the rest stored. On failure what was not stored stays in the
// batch. Every wait on the server ends after `time_limit` (opening a connection has the
// pool's own limit); a connection that breaks is replaced once at once.
DbResult<void> flush_event_batch(ConnectionPool& pool, EventBatch& batch, std::chrono::milliseconds time_limit);

}  // namespace vaskor::persistence
