/*
 * Drives the WebSocket client loop against a scripted mock server, or a closed port, and compares
 * what the handler was told, what was logged and what the server received. A test queues one
 * script per expected connection, then usually lets the server refuse further ones, because the
 * loop returns only once its reconnect limit is reached. That is why so many expected lists end in
 * a refused connect and the limit message. Time checks on the loop are lower bounds; the watchdog
 * in run_loop is the upper one.
 */
#include "adapters_hyperliquid/websocket/ws_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "adapters_hyperliquid/websocket/ws_connection.hpp"
#include "support/log_capture.hpp"
#include "support/mock_ws_server.hpp"
#include "support/scoped_env.hpp"
#include "support/test_certificates.hpp"
#include "ws_test_support.hpp"

namespace vaskor::hyperliquid {
namespace {

using testing::MockWsServer;
using testing::ScopedEnv;
using testing::WsAction;
using testing::WsScript;
using wstest::RecordingHandler;
using vaskor::testing::LogCapture;
using wstest::ws_settings;

// Runs the loop on this thread; a loop that outlives the deadline fails the run loudly
// instead of hanging it.
std::expected<void, HyperliquidError> run_loop(HyperliquidAdapterConfig config, std::vector<std::string> texts,
                                               const WsMessageHandler& handler) {
  auto runtime = WsRuntime::create();
  EXPECT_TRUE(runtime.has_value());
  std::promise<void> finished;
  // The future is moved into the thread and becomes ready when the loop has returned. A blocked
  // loop cannot be interrupted from here, so after 30 seconds the whole process is aborted.
  std::thread watchdog([done = finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
      std::fputs("WebSocket loop did not end in time\n", stderr);
      std::abort();
    }
  });
  auto result = HyperliquidWsClient(std::move(config), std::move(texts)).run(std::move(*runtime), handler);
  // Must come before the join: joining first would wait out the 30 seconds and then abort a run
  // that had already ended.
  finished.set_value();
  watchdog.join();
  return result;
}

using Lines = std::vector<std::string>;

// A reverse search from position 0 can match only at the start of the text, so the rest is not
// scanned.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Callers count on nothing listening at this port, since they expect the message built by
// refusal() for each attempt.
std::string refused_url() { return "ws://127.0.0.1:" + std::to_string(MockWsServer::closed_port()) + "/ws"; }

std::string refusal(const std::string& url) {
  // "ws://host:{port}/ws" -> the connect failure the loop reports for it
  const std::size_t start = url.find("://") + 3;
  const std::string authority = url.substr(start, url.find('/', start) - start);
  return "failed to connect to " + authority + ": Connection refused";
}

// The next delay is delay times multiplier, cut to whole milliseconds and limited by the cap.
// Products that are negative or not a number give 0, and products too large for 64 bits give the
// largest value before the cap applies.
TEST(ReconnectDelay, GrowsSaturatesAndCaps) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Some rows traced: 16000 x 2 is 32000 and is capped to 30000; 3 x 0.5 is 1.5 and is cut to 1;
  // 1000 x 2 with a cap of 500 gives 500, so the cap can also shorten a delay.
  const struct {
    std::uint64_t delay;
    double multiplier;
    std::uint64_t cap;
    std::uint64_t expected;
  } cases[] = {
      {1000, 2.0, 30000, 2000},  {16000, 2.0, 30000, 30000}, {1000, 1.0, 30000, 1000},
      {1000, 0.5, 30000, 500},   {3, 0.5, 30000, 1},         {1000, 0.0, 30000, 0},
      {1000, -1.0, 30000, 0},    {1000, nan, 30000, 0},      {1000, inf, max, max},
      {max, 2.0, max, max},      {1000, 2.0, 500, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_reconnect_delay(c.delay, c.multiplier, c.cap), c.expected)
        << c.delay << " x " << c.multiplier << " cap " << c.cap;
  }
}

// A limit of 3 gives three attempts with two waits between them; the third failure ends the loop
// at once, without another wait. The loop still returns a value, not an error, when it gives up.
TEST(WsLoop, RefusedAttemptsAreCountedUntilTheLimitWithGrowingWaits) {
  const struct {
    std::uint64_t initial, cap;
    double multiplier;
    std::uint64_t first_wait, second_wait;
  } cases[] = {
      {20, 1000, 2.0, 20, 40},
      {30, 10, 2.0, 30, 10},  // the cap holds for computed waits only
      {20, 1000, std::nan(""), 20, 0},
  };
  // In the second row the first wait is the configured 30 ms although the cap is 10; the next is
  // 30 x 2 = 60, capped to 10. In the third row a multiplier that is not a number turns the second
  // wait into 0.
  for (const auto& c : cases) {
    LogCapture logs;
    RecordingHandler handler;
    const std::string url = refused_url();
    const auto started = std::chrono::steady_clock::now();
    auto result = run_loop(ws_settings(url, 3, c.initial, c.cap, c.multiplier), {}, handler);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.has_value());
    const std::string failure = refusal(url);
    EXPECT_EQ(handler.calls(), (Lines{"error:" + failure, "error:" + failure, "error:" + failure}));
    EXPECT_EQ(logs.lines(), (Lines{
        "INFO Connecting to WebSocket: " + url, "ERROR Failed to connect to WebSocket: " + failure,
        "INFO Reconnecting in " + std::to_string(c.first_wait) + "ms (attempt 2)",
        "INFO Connecting to WebSocket: " + url, "ERROR Failed to connect to WebSocket: " + failure,
        "INFO Reconnecting in " + std::to_string(c.second_wait) + "ms (attempt 3)",
        "INFO Connecting to WebSocket: " + url, "ERROR Failed to connect to WebSocket: " + failure,
        "ERROR Max reconnection attempts reached"}));
    // Shows that the waits really took place and were not just logged: at least 20 + 40 = 60 ms in
    // the first row. An upper bound here would depend on the load of the machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(c.first_wait + c.second_wait));
  }
}

// Even a limit of 0 allows one attempt, as the limit is looked at after an attempt or a connection
// has ended, not before the first one.
TEST(WsLoop, LimitZeroEndsAfterTheFirstFailureOrTheFirstConnection) {
  {
    LogCapture logs;
    RecordingHandler handler;
    const std::string url = refused_url();
    ASSERT_TRUE(run_loop(ws_settings(url, 0), {}, handler).has_value());
    EXPECT_EQ(handler.calls(), (Lines{"error:" + refusal(url)}));
    EXPECT_EQ(logs.lines(), (Lines{
        "INFO Connecting to WebSocket: " + url, "ERROR Failed to connect to WebSocket: " + refusal(url),
        "ERROR Max reconnection attempts reached"}));
  }
  {
    MockWsServer server;
    // The first field of a script says whether the handshake is declined: false accepts it, true
    // is answered with HTTP 404 in the tests below. The actions then run in order on the accepted
    // connection.
    server.enqueue({false, {WsAction::close()}});
    LogCapture logs;
    RecordingHandler handler;
    ASSERT_TRUE(run_loop(ws_settings(server.url(), 0), {}, handler).has_value());
    // No attempt failed here, yet the loop does not reconnect: the count is 0 after a successful
    // connection, and 0 already reaches the limit.
    EXPECT_EQ(handler.calls(), (Lines{"connected", "disconnected"}));
    EXPECT_EQ(logs.lines(), (Lines{
        "INFO Connecting to WebSocket: " + server.url(), "INFO WebSocket connected",
        "INFO WebSocket closed by server", "ERROR Max reconnection attempts reached"}));
  }
}

TEST(WsLoop, SubscriptionsGoOutAfterTheDelayAndAgainOnEveryNewConnection) {
  MockWsServer server;
  server.enqueue({false, {WsAction::await_texts(2), WsAction::close()}});
  server.enqueue({false, {WsAction::await_texts(2), WsAction::close()}});
  // Two connections are served and the third is refused. With a limit of 1 that single refusal
  // ends the loop, which would otherwise go on reconnecting.
  server.refuse_after(2);
  LogCapture logs;
  RecordingHandler handler;
  const auto started = std::chrono::steady_clock::now();
  // The second text is empty on purpose, and the server waits for two texts before it closes, so a
  // client that skipped the empty one would leave the server waiting.
  const auto result = run_loop(ws_settings(server.url(), 1), {"sub-1", ""}, handler);
  ASSERT_TRUE(result.has_value());

  // An empty subscription text goes out as an empty text frame.
  EXPECT_EQ(server.texts(0), (Lines{"sub-1", ""}));
  EXPECT_EQ(server.texts(1), (Lines{"sub-1", ""}));
  ASSERT_TRUE(server.first_text_time(0).has_value());
  // The start is taken before the loop runs, so connecting is included in the measured time. The
  // check shows that the text did not go out earlier than the delay allows.
  EXPECT_GE(*server.first_text_time(0) - started, kSubscriptionDelay);
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/ws", "/ws"}));

  // A successful connection resets the count: each ended connection waits the first delay.
  const std::string url = server.url();
  const std::string failure = refusal(url);
  EXPECT_EQ(handler.calls(), (Lines{"connected", "disconnected", "connected", "disconnected", "error:" + failure}));
  EXPECT_EQ(logs.lines(), (Lines{
      "INFO Connecting to WebSocket: " + url, "INFO WebSocket connected", "INFO WebSocket closed by server",
      "INFO Reconnecting in 10ms (attempt 1)", "INFO Connecting to WebSocket: " + url, "INFO WebSocket connected",
      "INFO WebSocket closed by server", "INFO Reconnecting in 10ms (attempt 1)",
      "INFO Connecting to WebSocket: " + url, "ERROR Failed to connect to WebSocket: " + failure,
      "ERROR Max reconnection attempts reached"}));
}

TEST(WsLoop, AFailedFirstAttemptStillSubscribesTheNextConnectionOnce) {
  // The first channel is replaced before the delayed queueing (10 ms) or after it (150 ms).
  for (std::uint64_t initial_ms : {10u, 150u}) {
    MockWsServer server;
    // A declined handshake uses up a connection as well: it has index 0, the accepted one has
    // index 1, and both count towards refuse_after(2).
    server.enqueue({true, {}});
    // The pause after the second text leaves time for a repeated subscription to arrive before the
    // close; it would then show up in texts(1).
    server.enqueue({false, {WsAction::await_texts(2), WsAction::sleep_ms(200), WsAction::close()}});
    server.refuse_after(2);
    RecordingHandler handler;
    ASSERT_TRUE(run_loop(ws_settings(server.url(), 2, initial_ms), {"sub-1", "sub-2"}, handler).has_value());
    EXPECT_EQ(server.texts(1), (Lines{"sub-1", "sub-2"})) << initial_ms;
    // The loop needs two refusals to end: the 404 had raised the count to 1, but the connection
    // after it set the count back to 0, so the limit of 2 is reached only by two new failures.
    const std::string refused = "error:" + refusal(server.url());
    EXPECT_EQ(handler.calls(),
              (Lines{"error:WebSocket handshake declined: HTTP 404", "connected", "disconnected", refused, refused}));
  }
}

TEST(WsLoop, EmptySubscriptionListSendsNothing) {
  MockWsServer server;
  // The connection stays open for 250 ms, longer than the subscription delay, so a text sent by
  // mistake would go out before the close.
  server.enqueue({false, {WsAction::sleep_ms(250), WsAction::close()}});
  server.refuse_after(1);
  RecordingHandler handler;
  ASSERT_TRUE(run_loop(ws_settings(server.url(), 1), {}, handler).has_value());
  EXPECT_TRUE(server.texts(0).empty());
  EXPECT_EQ(handler.calls(), (Lines{"connected", "disconnected", "error:" + refusal(server.url())}));
}

TEST(WsLoop, FramesReachTheHandlerAndControlFramesAreLogged) {
  const std::string book = R"({"channel":"l2Book","data":{"coin":"BTC","time":1,"levels":[[],[]]}})";
  MockWsServer server;
  // The text "after" comes last to show that neither the dropped binary frame nor the ping and
  // pong stop the client from reading on.
  server.enqueue({false,
                  {WsAction::text(book), WsAction::binary("bin \xE2\x9C\x93"), WsAction::binary("\xFF\xFE"),
                   WsAction::ping("p"), WsAction::pong("q"), WsAction::text("after"), WsAction::close()}});
  server.refuse_after(1);
  LogCapture logs;
  RecordingHandler handler;
  ASSERT_TRUE(run_loop(ws_settings(server.url(), 1), {}, handler).has_value());

  // Binary frames of valid UTF-8 reach the handler without a log event; others vanish.
  EXPECT_EQ(handler.calls(), (Lines{
      "connected", "message:" + book, "message:bin \xE2\x9C\x93", "message:after", "disconnected",
      "error:" + refusal(server.url())}));
  EXPECT_EQ(logs.lines(), (Lines{
      "INFO Connecting to WebSocket: " + server.url(), "INFO WebSocket connected",
      "DEBUG Received WebSocket message: " + book, "DEBUG Received ping", "DEBUG Received pong",
      "DEBUG Received WebSocket message: after", "INFO WebSocket closed by server",
      "INFO Reconnecting in 10ms (attempt 1)", "INFO Connecting to WebSocket: " + server.url(),
      "ERROR Failed to connect to WebSocket: " + refusal(server.url()), "ERROR Max reconnection attempts reached"}));
  EXPECT_EQ(server.pongs(), 1);  // the client answered the ping
}

// The failure happens on an established connection, so the handler gets the error and then the
// disconnect, and the log still says attempt 1 for the reconnect. The count rises only with the
// refused connect that follows.
TEST(WsLoop, ReadErrorsEndTheConnectionWithoutCountingAsFailedAttempts) {
  // The lengths are given explicitly because the first frame contains a zero byte, at which a
  // string built from the bare literal would end.
  const std::string bad_frames[] = {
      std::string("\x83\x00", 2),   // reserved opcode
      std::string("\x81\x01\xFF", 3),  // text frame that is not UTF-8
  };
  for (const auto& frame : bad_frames) {
    MockWsServer server;
    server.enqueue({false, {WsAction::raw(frame)}});
    server.refuse_after(1);
    LogCapture logs;
    RecordingHandler handler;
    ASSERT_TRUE(run_loop(ws_settings(server.url(), 1), {}, handler).has_value());
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "connected");
    ASSERT_TRUE(starts_with(calls[1], "error:"));
    // Skips the six characters of "error:". The wording of the error is left open; it must only be
    // non-empty and the same in the handler call and in the log line.
    const std::string error = calls[1].substr(6);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(calls[2], "disconnected");
    EXPECT_EQ(logs.lines(), (Lines{
        "INFO Connecting to WebSocket: " + server.url(), "INFO WebSocket connected",
        "ERROR WebSocket error: " + error, "INFO Reconnecting in 10ms (attempt 1)",
        "INFO Connecting to WebSocket: " + server.url(),
        "ERROR Failed to connect to WebSocket: " + refusal(server.url()), "ERROR Max reconnection attempts reached"}));
  }
}

// Compared with a close frame, the line "WebSocket closed by server" is missing from the log, and
// no error is reported either. The handler still gets its disconnect and the loop reconnects as
// usual.
TEST(WsLoop, StreamEndingWithoutCloseFrameIsAQuietDisconnect) {
  MockWsServer server;
  server.enqueue({false, {WsAction::drop()}});
  server.refuse_after(1);
  LogCapture logs;
  RecordingHandler handler;
  ASSERT_TRUE(run_loop(ws_settings(server.url(), 1), {}, handler).has_value());
  EXPECT_EQ(handler.calls(), (Lines{"connected", "disconnected", "error:" + refusal(server.url())}));
  EXPECT_EQ(logs.lines(), (Lines{
      "INFO Connecting to WebSocket: " + server.url(), "INFO WebSocket connected",
      "INFO Reconnecting in 10ms (attempt 1)", "INFO Connecting to WebSocket: " + server.url(),
      "ERROR Failed to connect to WebSocket: " + refusal(server.url()), "ERROR Max reconnection attempts reached"}));
}

// After the server's close frame the client waits for the socket to end, but no longer than
// kCloseHandshakeLimit. Running out of that time is not an error: the calls and log lines are
// those of a normal close.
TEST(WsLoop, AServerHoldingTheSocketAfterItsCloseFrameIsLeftAfterTheLimit) {
  MockWsServer server;
  server.enqueue({false, {WsAction::close_and_hold()}});
  server.refuse_after(1);
  LogCapture logs;
  RecordingHandler handler;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_loop(ws_settings(server.url(), 1), {}, handler).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - started, ws::kCloseHandshakeLimit);
  EXPECT_EQ(handler.calls(), (Lines{"connected", "disconnected", "error:" + refusal(server.url())}));
  EXPECT_EQ(logs.lines(), (Lines{
      "INFO Connecting to WebSocket: " + server.url(), "INFO WebSocket connected", "INFO WebSocket closed by server",
      "INFO Reconnecting in 10ms (attempt 1)", "INFO Connecting to WebSocket: " + server.url(),
      "ERROR Failed to connect to WebSocket: " + refusal(server.url()), "ERROR Max reconnection attempts reached"}));
}

// A URL that cannot be used does not end the loop with an error result. It takes the same path as
// a refused connect, so the handler is told and the attempt counts; with a limit of 1 that makes
// one call per row.
TEST(WsLoop, UnusableUrlsAndDeclinedHandshakesAreFailedAttempts) {
  MockWsServer declining;
  declining.enqueue({true, {}});
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"http://127.0.0.1:9/ws", "URL error: unsupported URL scheme: http"},
      {"ws://", "URL error: empty host"},
      {"127.0.0.1:9", "URL error: relative URL without a base"},
      {declining.url(), "WebSocket handshake declined: HTTP 404"},
  };
  for (const auto& c : cases) {
    RecordingHandler handler;
    ASSERT_TRUE(run_loop(ws_settings(c.url, 1), {}, handler).has_value());
    EXPECT_EQ(handler.calls(), (Lines{"error:" + c.error})) << c.url;
  }
}

// ---- TLS

TEST(WsLoopTls, TrustComesFromTheCertificateVariablesOrTheSystemStore) {
  testing::TestCertificates certs("DNS:localhost");
  // These strings must stay alive as named variables, because the table below keeps only pointers
  // to their characters.
  const std::string ca_file = certs.ca_file();
  const std::string other_ca_file = certs.other_ca_file();
  const std::string other_dir = certs.other_dir();
  // The first directory in this colon-separated list does not exist; the connection must still
  // succeed through the second one.
  const std::string trusted_dirs = "/nonexistent-dir:" + certs.trusted_dir();
  const struct {
    const char* cert_file;
    const char* cert_dir;
    const char* host;
    const char* outcome;  // "connected", or a part of the TLS failure
  } cases[] = {
      {ca_file.c_str(), nullptr, "localhost", "connected"},
      {nullptr, trusted_dirs.c_str(), "localhost", "connected"},
      {other_ca_file.c_str(), other_dir.c_str(), "localhost", "certificate verify failed"},
      {ca_file.c_str(), nullptr, "127.0.0.1", "IP address mismatch"},
      {nullptr, nullptr, "localhost", "certificate verify failed"},  // the system store knows no test CA
  };
  for (const auto& c : cases) {
    // Both variables are set for each row, also when the value is null, so that neither an earlier
    // row nor the environment of the test run decides the outcome. They must be in place before
    // the loop starts.
    ScopedEnv file("SSL_CERT_FILE", c.cert_file);
    ScopedEnv dir("SSL_CERT_DIR", c.cert_dir);
    MockWsServer server(testing::WsTlsFiles{certs.cert_file(), certs.key_file()});
    // The server answers only after it has received the subscription, so the exchange is tested in
    // both directions over TLS.
    server.enqueue({false, {WsAction::await_texts(1), WsAction::text("not json"), WsAction::close()}});
    server.refuse_after(1);
    LogCapture logs;
    RecordingHandler handler;
    ASSERT_TRUE(run_loop(ws_settings(server.url(c.host), 1), {"hello"}, handler).has_value());
    const auto calls = handler.calls();
    ASSERT_FALSE(calls.empty());
    // The conversion to std::string is needed: comparing the two character pointers would compare
    // addresses instead of text.
    if (std::string(c.outcome) == "connected") {
      EXPECT_EQ(calls, (Lines{"connected", "message:not json", "disconnected", "error:" + refusal(server.url(c.host))}))
          << c.host;
      EXPECT_EQ(server.texts(0), Lines{"hello"});
      // The server ends the TLS session without its close_notify after the close frame.
      const auto lines = logs.lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO WebSocket closed by server"), lines.end());
    } else {
      // A failed TLS handshake is a failed attempt, so with a limit of 1 it is the only call and
      // the handler never hears of a connection.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_TRUE(starts_with(calls[0], "error:TLS handshake failed: "));
      EXPECT_NE(calls[0].find(c.outcome), std::string::npos) << calls[0];
    }
  }
}

// A stream whose trust file is missing, empty or names another CA keeps failing its TLS
// handshake; once the file is mended, the next attempt reads it and connects.
TEST(WsLoopTls, ATrustFileMendedBetweenAttemptsIsReadAtTheNextOne) {
  testing::TestCertificates certs("DNS:localhost");
  // The file sits beside the trusted directory and not inside it, under a name that the cases are
  // free to create, replace and remove.
  const std::filesystem::path trust_file = std::filesystem::path(certs.trusted_dir()).parent_path() / "trust.pem";
  const struct {
    const char* what;
    std::function<void()> lay_out;
  } cases[] = {
      {"missing", [] {}},
      {"empty", [&] { std::ofstream{trust_file}; }},
      {"another CA", [&] { std::filesystem::copy_file(certs.other_ca_file(), trust_file); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before leaves its mended file in place. Without the removal the "missing" state
    // would depend on the order of the cases, and copy_file would fail because it does not
    // overwrite an existing file by default.
    std::filesystem::remove(trust_file);
    c.lay_out();
    ScopedEnv file("SSL_CERT_FILE", trust_file.c_str());
    ScopedEnv dir("SSL_CERT_DIR", nullptr);
    MockWsServer server(testing::WsTlsFiles{certs.cert_file(), certs.key_file()});
    server.enqueue({});  // taken by the refused handshake
    server.enqueue({false, {WsAction::await_texts(1), WsAction::text("not json"), WsAction::close()}});
    server.refuse_after(2);
    // Mends the file as the first failure is reported, between two attempts.
    struct Mending final : WsMessageHandler {
      // Does the recording for the wrapper, which forwards each of its four calls to it. Its list
      // of calls also tells on_error whether anything has been reported yet.
      RecordingHandler record;
      std::function<void()> mend;
      void on_message(std::string text) const override { record.on_message(std::move(text)); }
      void on_connected() const override { record.on_connected(); }
      void on_disconnected() const override { record.on_disconnected(); }
      void on_error(std::string error) const override {
        // The list is empty only at the very first call, so the file is mended once. The check has
        // to come before the error is recorded, or it would never hold.
        if (record.calls().empty()) mend();
        record.on_error(std::move(error));
      }
    } handler;
    handler.mend = [&] {
      // The copy is made under another name and then renamed over the target, so the trust file is
      // never seen half written. The rename also frees the ".new" name for the next case, where
      // copy_file would otherwise fail.
      const std::filesystem::path staged = trust_file.string() + ".new";
      std::filesystem::copy_file(certs.ca_file(), staged);
      std::filesystem::rename(staged, trust_file);
    };
    ASSERT_TRUE(run_loop(ws_settings(server.url("localhost"), 2), {"hello"}, handler).has_value());
    const auto calls = handler.record.calls();
    // The first three calls carry the point of the test. The disconnect and the refusals that
    // bring the loop to its limit may follow and are not compared.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(starts_with(calls[0], "error:TLS handshake failed: ")) << calls[0];
    EXPECT_EQ(calls[1], "connected");
    EXPECT_EQ(calls[2], "message:not json");
    // Index 1, because the connection with the failed handshake was the first one the server took.
    EXPECT_EQ(server.texts(1), Lines{"hello"});
  }
}

// ---- Bounded waits: connecting, the close after a protocol error, the heartbeat

// A server over TLS (trusted through SSL_CERT_FILE, reached as "localhost") or plain.
class ServerUnderTest {
 public:
  // The variables are set while the object is built, so it must exist before run_loop is called
  // and outlive it. SSL_CERT_DIR gets null in both modes, which leaves the CA file as the only
  // source of trust named for TLS.
  explicit ServerUnderTest(bool tls)
      : certs_("DNS:localhost"),
        cert_file_("SSL_CERT_FILE", tls ? certs_.ca_file().c_str() : nullptr),
        cert_dir_("SSL_CERT_DIR", nullptr),
        server_(tls ? std::optional<testing::WsTlsFiles>(testing::WsTlsFiles{certs_.cert_file(), certs_.key_file()})
                    : std::nullopt),
        url_(server_.url(tls ? "localhost" : "127.0.0.1")) {}

  MockWsServer& server() { return server_; }
  const std::string& url() const { return url_; }

 private:
  // Members are initialised in this order, and each needs the ones above it: the variable and the
  // server take paths from certs_, and url_ asks the running server. Destruction goes the other
  // way, so the certificates go last. Reordering these lines would break the constructor.
  testing::TestCertificates certs_;
  ScopedEnv cert_file_;
  ScopedEnv cert_dir_;
  MockWsServer server_;
  std::string url_;
};

// The server does accept the connection in these cases, as its count of 2 shows. A timeout on the
// TCP connect alone would therefore not help; it has to cover the handshakes that follow as well.
TEST(WsLoopLimits, AnOpeningThatNeverCompletesFailsAfterTheConnectTimeoutAndIsRetried) {
  using Stall = WsScript::Stall;
  const struct {
    bool tls;
    Stall stall;
  } cases[] = {{false, Stall::AfterAccept}, {false, Stall::BeforeUpgradeAnswer},
               {true, Stall::AfterAccept}, {true, Stall::BeforeUpgradeAnswer}};
  for (const auto& c : cases) {
    ServerUnderTest under_test(c.tls);
    WsScript stalled;
    stalled.stall = c.stall;
    under_test.server().enqueue(stalled);
    under_test.server().enqueue(stalled);
    LogCapture logs;
    RecordingHandler handler;
    // The limit of 2 allows one retry after a wait of 50 ms. The same script is queued twice so
    // that the retry stalls too.
    auto config = ws_settings(under_test.url(), 2, 50);
    config.ws_connect_timeout = std::chrono::milliseconds(200);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_loop(config, {"sub"}, handler).has_value());
    const auto elapsed = std::chrono::steady_clock::now() - started;

    const std::string failure = "connection attempt timed out after 200ms";
    EXPECT_EQ(under_test.server().connections(), 2) << c.tls;
    EXPECT_EQ(handler.calls(), (Lines{"error:" + failure, "error:" + failure})) << c.tls;
    EXPECT_EQ(logs.lines(), (Lines{
        "INFO Connecting to WebSocket: " + under_test.url(), "ERROR Failed to connect to WebSocket: " + failure,
        "INFO Reconnecting in 50ms (attempt 2)", "INFO Connecting to WebSocket: " + under_test.url(),
        "ERROR Failed to connect to WebSocket: " + failure, "ERROR Max reconnection attempts reached"}));
    // Two timeouts with one wait between them make 450 ms. A shorter run would mean that an
    // attempt was given up early or the wait was skipped.
    EXPECT_GE(elapsed, std::chrono::milliseconds(200 + 50 + 200));
  }
}

// On a protocol error the client sends one close frame and waits up to kCloseHandshakeLimit for
// the server to end the connection. When it does not, the error says so and the loop moves on to a
// reconnect.
TEST(WsLoopLimits, AProtocolErrorGivesTheConnectionUpWhenTheServerKeepsTheSocket) {
  const std::string reserved_opcode("\x83\x00", 2);
  // WebSocket servers must send their frames unmasked. The payload byte would unmask to 'a' (0x60
  // xor 0x01 = 0x61), so the mask is the only thing wrong with this frame.
  const std::string masked_text = std::string("\x81\x81\x01\x02\x03\x04", 6) + "\x60";
  // Control frames may carry at most 125 bytes, so 126 is the smallest payload that is too long.
  // The length 0x007E takes two extra bytes, one of them zero, hence the explicit size of 4.
  const std::string oversized_ping = std::string("\x89\x7E\x00\x7E", 4) + std::string(126, 'p');
  const struct {
    const char* name;
    std::string frame;
    bool tls;
  } cases[] = {{"reserved opcode", reserved_opcode, false},
               {"masked frame", masked_text, false},
               {"oversized ping", oversized_ping, false},
               {"oversized ping over TLS", oversized_ping, true}};
  for (const auto& c : cases) {
    ServerUnderTest under_test(c.tls);
    MockWsServer& server = under_test.server();
    // The server breaks the protocol and then ignores the client's close frame.
    server.enqueue({false, {WsAction::raw(c.frame), WsAction::hold()}});
    server.refuse_after(1);
    LogCapture logs;
    RecordingHandler handler;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_loop(ws_settings(under_test.url(), 1), {}, handler).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, ws::kCloseHandshakeLimit) << c.name;

    const std::string error = "protocol error; the server did not end the connection";
    const std::string refused = refusal(under_test.url());
    EXPECT_EQ(server.close_frames(), 1) << c.name;
    EXPECT_EQ(handler.calls(), (Lines{"connected", "error:" + error, "disconnected", "error:" + refused})) << c.name;
    EXPECT_EQ(logs.lines(), (Lines{
        "INFO Connecting to WebSocket: " + under_test.url(), "INFO WebSocket connected",
        "ERROR WebSocket error: " + error, "INFO Reconnecting in 10ms (attempt 1)",
        "INFO Connecting to WebSocket: " + under_test.url(), "ERROR Failed to connect to WebSocket: " + refused,
        "ERROR Max reconnection attempts reached"}))
        << c.name;
  }
}

// Takes the test settings and replaces just the two heartbeat times. The interval is the time
// without sending before a ping goes out; pong is how long the client then waits to receive
// anything.
HyperliquidAdapterConfig heartbeat_settings(std::string url, std::optional<std::uint32_t> limit,
                                            std::chrono::milliseconds interval, std::chrono::milliseconds pong) {
  auto config = ws_settings(std::move(url), limit);
  config.ws_heartbeat_interval = interval;
  config.ws_pong_timeout = pong;
  return config;
}

TEST(WsHeartbeat, ASilentServerIsGivenUpAfterThePongTimeoutAndReconnected) {
  MockWsServer server;
  server.enqueue({false, {WsAction::hold()}});
  server.enqueue({false, {WsAction::hold()}});
  server.refuse_after(2);
  LogCapture logs;
  RecordingHandler handler;
  // A silent connection therefore lasts about 100 + 150 = 250 ms. The limit of 1 is not used up by
  // these connections, as both had opened successfully; only the final refusal counts.
  const auto config = heartbeat_settings(server.url(), 1, std::chrono::milliseconds(100), std::chrono::milliseconds(150));
  ASSERT_TRUE(run_loop(config, {}, handler).has_value());

  // One ping per connection, nothing after it: each connection is dead 150 ms later.
  EXPECT_EQ(server.texts(0), Lines{testing::kClientPingText});
  // The server lists the client's pings among the received texts, so a single entry here means one
  // ping and nothing else, on the second connection as on the first.
  EXPECT_EQ(server.texts(1), Lines{testing::kClientPingText});
  const std::string dead = "nothing received within 150ms of a ping";
  const std::string refused = refusal(server.url());
  EXPECT_EQ(handler.calls(), (Lines{"connected", "error:" + dead, "disconnected", "connected", "error:" + dead,
                                    "disconnected", "error:" + refused}));
  const Lines one_connection{"INFO Connecting to WebSocket: " + server.url(), "INFO WebSocket connected",
                             "DEBUG Sending ping", "ERROR WebSocket error: " + dead,
                             "INFO Reconnecting in 10ms (attempt 1)"};
  // Both connections must log the same five lines, including attempt 1 twice, so the block is
  // inserted two times before the refused connect.
  Lines expected = one_connection;
  expected.insert(expected.end(), one_connection.begin(), one_connection.end());
  expected.insert(expected.end(), {"INFO Connecting to WebSocket: " + server.url(),
                                   "ERROR Failed to connect to WebSocket: " + refused,
                                   "ERROR Max reconnection attempts reached"});
  EXPECT_EQ(logs.lines(), expected);
}

TEST(WsHeartbeat, AQuietClientPingsAndAnyFrameFromTheServerKeepsTheConnection) {
  const std::string mids = R"({"channel":"allMids","data":{"mids":{}}})";
  // With pings 150 ms apart, 800 ms leaves room for the subscription and at least the three pings
  // required below. The pong timeout is 100 ms, so a client that missed the answers would give up
  // well before the close.
  WsScript answering{false, {WsAction::listen_ms(800), WsAction::close()}};
  answering.answer_pings = true;
  WsScript chatty;  // never answers a ping, but sends something every 40 ms
  // Twenty rounds of 40 ms also make about 800 ms. The gaps are shorter than the 100 ms pong
  // timeout, so after each ping some data arrives in time.
  for (int i = 0; i < 20; ++i) {
    chatty.actions.push_back(WsAction::text(mids));
    chatty.actions.push_back(WsAction::listen_ms(40));
  }
  chatty.actions.push_back(WsAction::close());
  const struct {
    const char* name;
    WsScript script;
    int messages;  // reaching the callback
  } cases[] = {{"pong answers", answering, 0}, {"data without pongs", chatty, 20}};
  // Longer than the subscription delay, so the subscription is the first text.
  const auto interval = std::chrono::milliseconds(150);
  for (const auto& c : cases) {
    MockWsServer server;
    server.enqueue(c.script);
    LogCapture logs;
    int messages = 0;
    // The real handler is used here instead of the recording one, because it is the part that must
    // drop pongs without a message or a warning.
    const MarketDataHandler handler([&](HyperliquidWsMessage) { ++messages; });
    // The limit of 0 makes the loop return after the first connection, so no reconnect adds lines
    // or connections to the checks below.
    ASSERT_TRUE(run_loop(heartbeat_settings(server.url(), 0, interval, std::chrono::milliseconds(100)), {"sub"},
                         handler)
                    .has_value());

    // The server ended the connection; the client never gave it up, and a pong cost no
    // warning and no message.
    EXPECT_EQ(server.connections(), 1) << c.name;
    EXPECT_EQ(messages, c.messages) << c.name;
    const Lines lines = logs.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO WebSocket closed by server"), lines.end()) << c.name;
    // The limit message is the only error allowed and the normal disconnect the only warning; a
    // pong timeout or an unreadable pong would show up as another line.
    for (const auto& line : lines) {
      EXPECT_FALSE(starts_with(line, "ERROR") && line != "ERROR Max reconnection attempts reached") << line;
      EXPECT_FALSE(starts_with(line, "WARN") && line != "WARN Hyperliquid market data disconnected") << line;
    }

    // Pings only after a full interval with nothing sent: the subscription, then each ping.
    const Lines texts = server.texts(0);
    // One subscription and at least three pings. This holds for the chatty server too, so data
    // coming in does not hold back the pings; only sending does.
    ASSERT_GE(texts.size(), 4u) << c.name;
    EXPECT_EQ(texts[0], "sub");
    EXPECT_EQ(server.pings(), static_cast<int>(texts.size()) - 1) << c.name;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG Sending ping"), server.pings()) << c.name;
    const auto times = server.text_times(0);
    // The times are those of arrival at the server, so the gap may come out shorter than the
    // interval; with 40 ms of tolerance it must be at least 150 - 40 = 110 ms.
    for (std::size_t i = 1; i < times.size(); ++i)
      EXPECT_GE(times[i] - times[i - 1], interval - std::chrono::milliseconds(40)) << c.name << " text " << i;
  }
}

}  // namespace
}  // namespace vaskor::hyperliquid
