// A scripted HTTP/1.1 server on 127.0.0.1 for C++ tests: answers each request with the
// next queued reply and records what it received. It serves one connection at a time;
// a connection kept open for a further request is dropped when a new one arrives.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vaskor::testing {

struct MockReply {
  enum class Mode {
    Answer,           // send the reply
    CloseUnanswered,  // read the request, then close the connection without a byte
    Silent,           // read the request, never answer, keep the connection open
    StalledBody,      // send the head and half the body, then go silent
  };

  int status = 200;
  std::string body;
  std::string reason = "OK";
  // Sends the status line and headers announcing `body`, then closes after half of it.
  bool truncate_body = false;
  // Further header lines, each ending in "\r\n" ("Location: ...\r\n").
  std::string headers;
  // Answers without "Connection: close" and waits for the next request on the same
  // connection.
  bool keep_alive = false;
  Mode mode = Mode::Answer;
  // Sends the body in chunks of at most 4 KiB with no Content-Length.
  bool chunked = false;
  // Bytes sent ahead of the reply: interim answers ("HTTP/1.1 100 Continue\r\n\r\n").
  // With CloseUnanswered the connection closes after them, so they can be any start of
  // a reply.
  std::string interim;
  // Bytes of `flood_line` lines sent after the headers, before the blank line that ends them.
  std::size_t header_flood = 0;
  // Bytes of `flood_line` trailer lines sent after the last chunk (with `chunked`).
  std::size_t trailer_flood = 0;
  // The header line the floods repeat, "\r\n" left out.
  std::string flood_line = "a:b";

  static MockReply kept_alive(std::string body) {
    MockReply reply{200, std::move(body)};
    reply.keep_alive = true;
    return reply;
  }
  static MockReply close_unanswered() { return with_mode(Mode::CloseUnanswered); }
  static MockReply silent() { return with_mode(Mode::Silent); }
  static MockReply stalled_body(std::string body) {
    MockReply reply{200, std::move(body)};
    reply.mode = Mode::StalledBody;
    return reply;
  }

 private:
  static MockReply with_mode(Mode mode) {
    MockReply reply;
    reply.mode = mode;
    return reply;
  }
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;
  int connection = 0;  // 0 for the first connection accepted, then 1, 2, ...
};

// A connection that never completes a request (a TLS client, for one) meets silence:
// the server reads on until the client gives up.
class MockHttpServer {
 public:
  MockHttpServer();
  ~MockHttpServer();
  MockHttpServer(const MockHttpServer&) = delete;
  MockHttpServer& operator=(const MockHttpServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base_url() const;
  std::uint16_t port() const { return port_; }
  void enqueue(MockReply reply);
  std::vector<RecordedRequest> requests() const;

 private:
  void serve();
  void serve_connection(int fd, int connection);
  // Waits until `fd` can be read (data or end of stream). False when the server stops
  // or, with `or_new_connection`, when a new connection is waiting to be accepted.
  bool wait_readable(int fd, bool or_new_connection) const;
  // Reads one request into `request`, keeping bytes past it in `pending`. False when
  // the peer closed, the server stops, or (between requests) a new connection arrived.
  bool read_request(int fd, std::string& pending, RecordedRequest& request, bool between_requests);
  void hold_until_closed(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::deque<MockReply> replies_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace vaskor::testing
