// A scripted WebSocket server on 127.0.0.1 for C++ tests, plain or over TLS. Each accepted
// connection plays the next queued script (send frames, ping, close, drop the socket,
// wait for client texts, go silent) and then keeps reading until the client goes. It
// records the texts each connection received, when, and the pongs it got. Header-only: raw sockets and
// OpenSSL, so the tests need no WebSocket library of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vaskor::testing {

struct WsAction {
  enum class Kind { Text, Binary, Ping, Pong, Close, CloseAndHold, Drop, AwaitTexts, SleepMs, ListenMs, Raw, Hold };
  Kind kind;
  std::string payload;
  int count = 0;

  static WsAction text(std::string p) { return {Kind::Text, std::move(p)}; }
  static WsAction binary(std::string p) { return {Kind::Binary, std::move(p)}; }
  static WsAction ping(std::string p = {}) { return {Kind::Ping, std::move(p)}; }
  static WsAction pong(std::string p = {}) { return {Kind::Pong, std::move(p)}; }
  // Sends a close frame (1000), waits for the client's answer and closes the socket.
  static WsAction close() { return {Kind::Close, {}}; }
  // Sends a close frame, waits for the client's answer and then leaves the socket open
  // until the client gives it up.
  static WsAction close_and_hold() { return {Kind::CloseAndHold, {}}; }
  // Closes the socket without a close frame.
  static WsAction drop() { return {Kind::Drop, {}}; }
  // Reads until this connection has received `n` texts in total.
  static WsAction await_texts(int n) { return {Kind::AwaitTexts, {}, n}; }
  static WsAction sleep_ms(int ms) { return {Kind::SleepMs, {}, ms}; }
  // Reads and answers the client (as after the script) for `ms`, then goes on.
  static WsAction listen_ms(int ms) { return {Kind::ListenMs, {}, ms}; }
  // Writes the bytes as they are (a malformed frame, for instance).
  static WsAction raw(std::string bytes) { return {Kind::Raw, std::move(bytes)}; }
  // Goes silent: records the client's texts but answers nothing, not even a ping or a
  // close frame, until the client gives the socket up.
  static WsAction hold() { return {Kind::Hold, {}}; }
};

struct WsScript {
  bool reject = false;  // answer the opening handshake with 404
  std::vector<WsAction> actions;
  // Where the opening of the connection stops for good: right after the TCP accept (so
  // before TLS), or once the upgrade request is read (after TLS).
  enum class Stall { None, AfterAccept, BeforeUpgradeAnswer } stall = Stall::None;
  bool answer_pings = false;  // answer every {"method":"ping"} text with {"channel":"pong"}
};

inline constexpr const char* kClientPingText = R"({"method":"ping"})";

struct WsTlsFiles {
  std::string cert_file;  // PEM chain of the server
  std::string key_file;
};

class MockWsServer {
 public:
  explicit MockWsServer(std::optional<WsTlsFiles> tls = std::nullopt) {
    // Writes through TLS to a client that went away must fail, not stop the test run.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls) {
      tls_ = SSL_CTX_new(TLS_server_method());
      if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, tls->cert_file.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(tls_, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("mock WebSocket server: cannot load the TLS files");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("mock WebSocket server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~MockWsServer() {
    stopping_ = true;
    accept_thread_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connection_threads_) t.join();
    if (listener_ >= 0) ::close(listener_);
    if (tls_) SSL_CTX_free(tls_);
  }

  MockWsServer(const MockWsServer&) = delete;
  MockWsServer& operator=(const MockWsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view host = "127.0.0.1") const {
    return std::string(tls_ ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(port_) + "/ws";
  }

  // One script per accepted connection, in order; connections beyond them stay open.
  void enqueue(WsScript script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  // Stops listening once `n` connections were accepted, so later attempts are refused.
  void refuse_after(int n) { refuse_after_ = n; }

  int connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(texts_.size());
  }
  std::vector<std::string> texts(int connection) const {
    std::lock_guard lock(mutex_);
    auto it = texts_.find(connection);
    return it == texts_.end() ? std::vector<std::string>{} : it->second;
  }
  int pongs() const { return pongs_; }
  // The client's {"method":"ping"} texts, over all connections.
  int pings() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [index, texts] : texts_) n += static_cast<int>(std::count(texts.begin(), texts.end(), kClientPingText));
    return n;
  }
  // When each text of a connection arrived, in order.
  std::vector<std::chrono::steady_clock::time_point> text_times(int connection) const {
    std::lock_guard lock(mutex_);
    auto it = text_times_.find(connection);
    return it == text_times_.end() ? std::vector<std::chrono::steady_clock::time_point>{} : it->second;
  }
  // Close frames the client sent without being asked (not answers to the server's).
  int close_frames() const { return close_frames_; }
  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  // When a connection received its first text.
  std::optional<std::chrono::steady_clock::time_point> first_text_time(int connection) const {
    std::lock_guard lock(mutex_);
    auto it = first_text_time_.find(connection);
    if (it == first_text_time_.end()) return std::nullopt;
    return it->second;
  }

  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A port on 127.0.0.1 with nothing listening: connections to it are refused.
  static std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  // Reads and writes one connection, through TLS when the server has it.
  struct Io {
    int fd = -1;
    SSL* ssl = nullptr;
    bool answer_pings = false;
    bool read_exact(char* out, std::size_t n) {
      while (n > 0) {
        const long got = ssl ? SSL_read(ssl, out, static_cast<int>(n)) : ::recv(fd, out, n, 0);
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
      }
      return true;
    }
    bool write_all(std::string_view bytes) {
      while (!bytes.empty()) {
        const long put = ssl ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                             : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
      }
      return true;
    }
  };

  struct Frame {
    int opcode = 0;
    std::string payload;
  };

  void accept_loop() {
    int accepted = 0;
    while (!stopping_) {
      if (listener_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd pfd{listener_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      WsScript script;
      int index = 0;
      {
        std::lock_guard lock(mutex_);
        if (!scripts_.empty()) {
          script = std::move(scripts_.front());
          scripts_.pop_front();
        }
        index = static_cast<int>(texts_.size());
        texts_[index];
        open_fds_.push_back(fd);
      }
      connection_threads_.emplace_back([this, fd, index, script = std::move(script)] { serve(fd, index, script); });
      if (++accepted == refuse_after_) {
        ::close(listener_);
        listener_ = -1;
      }
    }
  }

  void serve(int fd, int index, const WsScript& script) {
    Io io{fd, nullptr};
    if (script.stall == WsScript::Stall::AfterAccept) {
      drain(io);
      finish(io);
      return;
    }
    if (tls_) {
      io.ssl = SSL_new(tls_);
      SSL_set_fd(io.ssl, fd);
      if (SSL_accept(io.ssl) != 1) {
        ERR_clear_error();
        finish(io);
        return;
      }
    }
    if (script.stall == WsScript::Stall::BeforeUpgradeAnswer) {
      std::string request;
      char c;
      while (request.find("\r\n\r\n") == std::string::npos && io.read_exact(&c, 1)) request += c;
      drain(io);
      finish(io);
      return;
    }
    io.answer_pings = script.answer_pings;
    if (handshake(io, script.reject)) {
      bool open = true;
      for (const auto& action : script.actions) {
        if (!open) break;
        open = perform(io, index, action);
      }
      while (open && !stopping_) {
        auto frame = read_frame(io);
        if (!frame || !handle(io, index, *frame)) break;
      }
    }
    finish(io);
  }

  // Reads and drops bytes until the client goes (or the server stops).
  static void drain(Io& io) {
    char byte;
    while (io.read_exact(&byte, 1)) {
    }
  }

  void finish(Io& io) {
    {
      std::lock_guard lock(mutex_);
      open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), io.fd), open_fds_.end());
    }
    if (io.ssl) SSL_free(io.ssl);
    ::close(io.fd);
  }

  bool handshake(Io& io, bool reject) {
    std::string request;
    char c;
    while (request.size() < 16384 && request.find("\r\n\r\n") == std::string::npos) {
      if (!io.read_exact(&c, 1)) return false;
      request += c;
    }
    const std::size_t first_space = request.find(' ');
    const std::size_t second_space = request.find(' ', first_space + 1);
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(request.substr(first_space + 1, second_space - first_space - 1));
    }
    if (reject) {
      io.write_all("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return false;
    }
    std::string lowered = request;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const std::string header = "sec-websocket-key:";
    const std::size_t at = lowered.find(header);
    if (at == std::string::npos) return false;
    std::size_t start = at + header.size();
    while (request[start] == ' ') ++start;
    const std::string key = request.substr(start, request.find("\r\n", start) - start);
    const std::string accept_input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(accept_input.data()), accept_input.size(), digest);
    unsigned char encoded[64];
    const int encoded_size = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return io.write_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " +
                        std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(encoded_size)) +
                        "\r\n\r\n");
  }

  static std::string frame_bytes(int opcode, std::string_view payload) {
    std::string out;
    out += static_cast<char>(0x80 | opcode);
    if (payload.size() < 126) {
      out += static_cast<char>(payload.size());
    } else if (payload.size() < 65536) {
      out += static_cast<char>(126);
      out += static_cast<char>(payload.size() >> 8);
      out += static_cast<char>(payload.size() & 0xFF);
    } else {
      out += static_cast<char>(127);
      for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((payload.size() >> shift) & 0xFF);
    }
    out += payload;
    return out;
  }

  std::optional<Frame> read_frame(Io& io) {
    Frame frame;
    bool fin = false;
    while (!fin) {
      unsigned char head[2];
      if (!io.read_exact(reinterpret_cast<char*>(head), 2)) return std::nullopt;
      fin = head[0] & 0x80;
      const int opcode = head[0] & 0x0F;
      std::uint64_t length = head[1] & 0x7F;
      if (length >= 126) {
        unsigned char ext[8];
        const int n = length == 126 ? 2 : 8;
        if (!io.read_exact(reinterpret_cast<char*>(ext), static_cast<std::size_t>(n))) return std::nullopt;
        length = 0;
        for (int i = 0; i < n; ++i) length = (length << 8) | ext[i];
      }
      unsigned char mask[4] = {0, 0, 0, 0};
      if ((head[1] & 0x80) && !io.read_exact(reinterpret_cast<char*>(mask), 4)) return std::nullopt;
      std::string payload(length, '\0');
      if (length > 0 && !io.read_exact(payload.data(), length)) return std::nullopt;
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
      if (opcode >= 0x8) {  // control frames may come between fragments
        if (!fin) return std::nullopt;
        return Frame{opcode, std::move(payload)};
      }
      if (opcode != 0) frame.opcode = opcode;
      frame.payload += payload;
    }
    return frame;
  }

  // False once the connection is over.
  bool handle(Io& io, int index, const Frame& frame) {
    switch (frame.opcode) {
      case 0x1: {
        record_text(index, frame.payload);
        if (io.answer_pings && frame.payload == kClientPingText) return io.write_all(frame_bytes(0x1, R"({"channel":"pong"})"));
        return true;
      }
      case 0x8:
        ++close_frames_;
        io.write_all(frame_bytes(0x8, frame.payload.substr(0, 2)));
        return false;
      case 0x9:
        return io.write_all(frame_bytes(0xA, frame.payload));
      case 0xA:
        ++pongs_;
        return true;
      default:
        return true;
    }
  }

  bool perform(Io& io, int index, const WsAction& action) {
    switch (action.kind) {
      case WsAction::Kind::Text: return io.write_all(frame_bytes(0x1, action.payload));
      case WsAction::Kind::Binary: return io.write_all(frame_bytes(0x2, action.payload));
      case WsAction::Kind::Ping: return io.write_all(frame_bytes(0x9, action.payload));
      case WsAction::Kind::Pong: return io.write_all(frame_bytes(0xA, action.payload));
      case WsAction::Kind::Raw: return io.write_all(action.payload);
      case WsAction::Kind::SleepMs:
        std::this_thread::sleep_for(std::chrono::milliseconds(action.count));
        return true;
      case WsAction::Kind::AwaitTexts:
        while (static_cast<int>(texts(index).size()) < action.count) {
          auto frame = read_frame(io);
          if (!frame || !handle(io, index, *frame)) return false;
        }
        return true;
      case WsAction::Kind::Close:
      case WsAction::Kind::CloseAndHold: {
        if (!io.write_all(frame_bytes(0x8, std::string("\x03\xE8", 2)))) return false;
        while (auto frame = read_frame(io)) {
          if (frame->opcode == 0x8) break;
          handle(io, index, *frame);
        }
        if (action.kind == WsAction::Kind::CloseAndHold) {
          char byte;
          while (!stopping_ && io.read_exact(&byte, 1)) {
          }
        }
        return false;
      }
      case WsAction::Kind::Drop:
        ::shutdown(io.fd, SHUT_RDWR);
        return false;
      case WsAction::Kind::ListenMs: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(action.count);
        for (;;) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
          if (left.count() <= 0) return true;
          pollfd pfd{io.fd, POLLIN, 0};
          const bool pending = io.ssl && SSL_pending(io.ssl) > 0;
          if (!pending && ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
          auto frame = read_frame(io);
          if (!frame || !handle(io, index, *frame)) return false;
        }
      }
      case WsAction::Kind::Hold: {
        while (auto frame = read_frame(io)) {
          if (frame->opcode == 0x1) record_text(index, frame->payload);
          if (frame->opcode == 0x8) ++close_frames_;
        }
        // Over TLS the client's close_notify ends the frames, not the connection.
        char byte;
        while (::recv(io.fd, &byte, 1, 0) > 0) {
        }
        return false;
      }
    }
    return false;
  }

  void record_text(int index, const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (texts_[index].empty()) first_text_time_[index] = now;
    texts_[index].push_back(text);
    text_times_[index].push_back(now);
  }

  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> refuse_after_{-1};
  std::atomic<int> pongs_{0};
  std::atomic<int> close_frames_{0};
  mutable std::mutex mutex_;
  std::deque<WsScript> scripts_;
  std::map<int, std::vector<std::string>> texts_;
  std::map<int, std::chrono::steady_clock::time_point> first_text_time_;
  std::map<int, std::vector<std::chrono::steady_clock::time_point>> text_times_;
  std::vector<std::string> targets_;
  std::vector<int> open_fds_;
  std::thread accept_thread_;
  std::vector<std::thread> connection_threads_;
};

}  // namespace vaskor::testing
