// A scripted HTTP/1.1 server on 127.0.0.1 for C++ tests: answers each request with the
// next queued reply (then closes the connection) and records what it received.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vaskor::testing {

struct MockReply {
  int status = 200;
  std::string body;
  std::string reason = "OK";
  // Sends the status line and headers announcing `body`, then closes after half of it.
  bool truncate_body = false;
  // Further header lines, each ending in "\r\n" ("Location: ...\r\n").
  std::string headers;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;
};

class MockHttpServer {
 public:
  MockHttpServer();
  ~MockHttpServer();
  MockHttpServer(const MockHttpServer&) = delete;
  MockHttpServer& operator=(const MockHttpServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base_url() const;
  void enqueue(MockReply reply);
  std::vector<RecordedRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::deque<MockReply> replies_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace vaskor::testing
