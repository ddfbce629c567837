/*
 * Plays scripted HTTP replies over raw POSIX sockets from one background thread. That thread
 * accepts a connection, then loops over it: read a request, record it, take the next reply from
 * the queue, write it out, and either close or wait for a further request. The test thread shares
 * the reply queue and the recorded requests with it, both under `mutex_`. Waits for input use 50
 * ms polls, so that `stopping_` is noticed even when no client sends anything.
 */
#include "support/mock_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vaskor::testing {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F become where char is signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// False once the peer stopped taking data.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the
    // whole test process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// `bytes` of `line` lines, sent in pieces, until the peer stops taking them.
bool send_flood(int fd, std::size_t bytes, const std::string& line) {
  std::string piece;
  while (piece.size() < 64 * 1024) piece += line + "\r\n";
  // The last piece is cut so that exactly `bytes` go out. With "a:b" a piece is 13108 lines of 5
  // bytes, 65540 in all, so a flood of 100000 sends 65540 and then 34460.
  for (std::size_t sent = 0; sent < bytes; sent += piece.size())
    if (!send_all(fd, piece.substr(0, std::min(piece.size(), bytes - sent)))) return false;
  return true;
}

}  // namespace

MockHttpServer::MockHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
  // running side by side don't collide.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
    throw std::runtime_error("bind");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread reads `listener_` without a lock.
  thread_ = std::thread([this] { serve(); });
}

MockHttpServer::~MockHttpServer() {
  // Set before the join, since the thread's loops end on it. The listener is closed only after the
  // join, so the thread never polls a descriptor number that has been reused.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string MockHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MockHttpServer::enqueue(MockReply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

std::vector<RecordedRequest> MockHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void MockHttpServer::serve() {
  int connection = 0;
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    // Runs until this connection is finished; later clients wait in the listen backlog meanwhile.
    serve_connection(fd, connection++);
    ::close(fd);
  }
}

bool MockHttpServer::wait_readable(int fd, bool or_new_connection) const {
  while (!stopping_) {
    pollfd waiting[2] = {{fd, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(waiting, or_new_connection ? 2 : 1, 50) <= 0) continue;
    // Checked first, so data on the current connection wins over a newcomer. Hang-ups and errors
    // count too, and the following recv reports them.
    if (waiting[0].revents != 0) return true;
    return false;  // a new connection is waiting
  }
  return false;
}

bool MockHttpServer::read_request(int fd, std::string& pending, RecordedRequest& request, bool between_requests) {
  char buffer[4096];
  std::size_t header_end = std::string::npos;
  while ((header_end = pending.find("\r\n\r\n")) == std::string::npos) {
    // Gives way to a new connection only while idle: once part of a request is in `pending`, it is
    // read to its end.
    if (!wait_readable(fd, between_requests && pending.empty())) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string head = pending.substr(0, header_end);
  const std::size_t first_space = head.find(' ');
  const std::size_t second_space = head.find(' ', first_space + 1);
  request.method = head.substr(0, first_space);
  // For "POST /info HTTP/1.1" the spaces are at 4 and 10, so the path is the 5 characters from 5.
  request.path = head.substr(first_space + 1, second_space - first_space - 1);
  std::size_t content_length = 0;
  std::size_t line_start = head.find("\r\n");
  while (line_start != std::string::npos) {
    const std::size_t line_end = head.find("\r\n", line_start + 2);
    // `line_start` is the "\r\n" before the line, hence the 2s. The last header has no "\r\n" in
    // `head` and runs to its end.
    const std::string line = head.substr(line_start + 2, line_end == std::string::npos ? std::string::npos
                                                                                         : line_end - line_start - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::string name = lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") content_length = std::stoul(value);
      if (name == "content-type") request.content_type = value;
    }
    line_start = line_end;
  }
  pending.erase(0, header_end + 4);
  while (pending.size() < content_length) {
    if (!wait_readable(fd, false)) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  request.body = pending.substr(0, content_length);
  // What remains is the start of the next request, which the next call searches before it receives
  // more.
  pending.erase(0, content_length);
  return true;
}

void MockHttpServer::hold_until_closed(int fd) {
  char buffer[4096];
  while (wait_readable(fd, false) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

void MockHttpServer::serve_connection(int fd, int connection) {
  std::string pending;
  for (bool first = true;; first = false) {
    RecordedRequest request;
    request.connection = connection;
    if (!read_request(fd, pending, request, !first)) return;
    MockReply reply{500, "no reply queued", "Internal Server Error"};
    {
      // Recorded before any byte of the answer goes out, so a test that has its answer finds the
      // request in requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    if (!reply.interim.empty()) send_all(fd, reply.interim);
    if (reply.mode == MockReply::Mode::CloseUnanswered) return;
    if (reply.mode == MockReply::Mode::Silent) {
      hold_until_closed(fd);
      return;
    }
    // Announces the full size even if half is sent: a cut 10-byte body says 10 and delivers 5.
    const std::string length = reply.chunked ? "Transfer-Encoding: chunked\r\n"
                                             : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                           "\r\nContent-Type: application/json\r\n" +
                           (reply.keep_alive ? "" : "Connection: close\r\n") + length + reply.headers;
    if (reply.header_flood > 0) {
      if (!send_all(fd, response) || !send_flood(fd, reply.header_flood, reply.flood_line)) return;
      response.clear();
    }
    response += "\r\n";
    const bool partial = reply.truncate_body || reply.mode == MockReply::Mode::StalledBody;
    const std::string body = partial ? reply.body.substr(0, reply.body.size() / 2) : reply.body;
    if (reply.chunked) {
      char size[32];
      // A body of 5000 bytes becomes chunks "1000" (4096) and "388" (904). A partial body gets no
      // zero chunk, so the client can tell it is incomplete.
      for (std::size_t at = 0; at < body.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        response += size + body.substr(at, n) + "\r\n";
      }
      if (!partial && reply.trailer_flood > 0) {
        response += "0\r\n";
        if (!send_all(fd, response) || !send_flood(fd, reply.trailer_flood, reply.flood_line)) return;
        response = "\r\n";
      } else if (!partial) {
        response += "0\r\n\r\n";
      }
    } else {
      response += body;
    }
    send_all(fd, response);
    if (reply.mode == MockReply::Mode::StalledBody) hold_until_closed(fd);
    // A partial body must end the connection, or the client would take the next reply for the
    // missing rest.
    if (!reply.keep_alive || partial) return;
  }
}

}  // namespace vaskor::testing
