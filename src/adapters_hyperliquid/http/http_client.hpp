// Blocking HTTP/1.1 client over libcurl: POST of a JSON body, status and body back.
// One easy handle per client, so its idle connections are reused between requests.
// Proxies come from the environment, read once, when the client is built, by libcurl's
// rules: an http URL takes http_proxy (never HTTP_PROXY, which a CGI request's Proxy
// header would set), an https URL https_proxy or HTTPS_PROXY, either falls back on
// all_proxy or ALL_PROXY, and no_proxy or NO_PROXY lists the hosts reached directly; a
// lower-case name comes before its upper-case one, and an empty variable counts as unset.
// Later changes to the environment leave the client as it is, so a long-lived client's
// requests go where they went when it was made.
// HTTPS trusts the process's store (shared_trust_store), checked when the client is made:
// the certificates SSL_CERT_FILE and SSL_CERT_DIR name when either is set, else the first
// system bundle of the common layouts, else the hashed directory /etc/ssl/certs. libcurl's
// compiled-in bundle and directory are never read. With no store, an https request fails
// unsent.
//
// Every request is bounded in time: connecting (name resolution, TCP, TLS) by the
// connect limit, the whole request including the reply body by the request limit. A
// request that runs out of either fails as a send failure that names the time-out.
//
// libcurl sends a request again on a new connection when a reused one turns out dead
// before any reply byte arrived. That is harmless for a query but would repeat a signed
// action the server may already have acted on, so a request can ask to be sent at most
// once: a second attempt is then refused and the call fails as a send failure.
//
// Redirects. A request sent at most once never follows one: a 3xx answer is the reply,
// and its caller fails on its status like on any other outside 200-299. Any other
// request follows 301, 302, 303, 307 and 308 answers that carry a Location, at most
// kMaxRedirects times, and only within the origin of the URL it was given: the same
// scheme, the same host (letter case aside) and the same port (a port left out being the
// scheme's default), so neither a plain-http hop nor another host or service on another
// port can answer it. It stays a POST of the same body on every hop, 301 to 303
// included: the venue's API answers POSTs only. Other 3xx answers are replies. The
// request limit covers all hops together.
//
// Every reply body is bounded in size: one that is declared or turns out larger than
// the client's limit stops being read and fails the call as a send failure. So are a
// reply's header lines, interim answers and trailers included: by kMaxReplyHeaderBytes
// and by kMaxReplyHeaderFields.
//
// Only a final status (200 and up) is an answer: a reply that ends after interim (1xx)
// answers, or before the blank line that ends its headers, is a send failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "adapters_hyperliquid/ca_store_search.hpp"

namespace vaskor::hyperliquid {

struct HttpResponse {
  int status = 0;
  std::string body;
  // False when the status line arrived but the body could not be read whole.
  bool body_complete = true;
};

struct HttpTimeouts {
  std::chrono::milliseconds connect;  // name resolution, TCP and TLS handshake
  std::chrono::milliseconds request;  // the whole request, reply body included
};

// The largest reply body a client reads unless told otherwise: far above any reply of
// the venue's API, far below what would strain the process.
inline constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{64} << 20;

// The most a reply's header lines may take, interim answers and trailers included. It
// sits below libcurl's own cap on headers (300 KiB), whose refusal could not be told
// from a broken connection, and far above any reply of the venue's API.
inline constexpr std::size_t kMaxReplyHeaderBytes = std::size_t{256} << 10;

// The most header fields a reply may have, interim answers and trailers included; status
// lines, the blank lines after them and folded continuations are no fields. Newer libcurl
// releases (8.14 on Debian 13) refuse a 5001st field themselves; older ones (7.88 on
// Debian 12) have no such cap, so the client keeps it there too, and a reply reads alike
// with either. Passing it fails the call as passing kMaxReplyHeaderBytes does.
inline constexpr std::size_t kMaxReplyHeaderFields = 5000;

// Hops a query may take before it fails.
inline constexpr int kMaxRedirects = 5;

enum class Delivery : bool {
  AtMostOnce,            // never written to the network twice, never redirected (signed actions)
  RetryStaleConnection,  // may be sent again when a pooled connection was found dead (queries)
};

class HttpClient {
 public:
  // Limits below 1 ms count as 1 ms: a request is never left without a bound.
  explicit HttpClient(HttpTimeouts timeouts, std::size_t max_reply_bytes = kDefaultMaxReplyBytes,
                      const CaStoreSearch& ca_search = {});
  ~HttpClient();
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `body` with content type "application/json". Failures before a status arrives
  // are texts: "builder error" for a URL without host or with a scheme other than http
  // or https, "error sending request for url ({url})" for connection, resolution, TLS or
  // I/O failures, and "error following redirect for url ({url})" when a redirect of a
  // query cannot be followed (a sixth one, a target outside the origin, or a target that
  // fails). A time-out, in whatever phase, is "error sending request for url ({url}):
  // operation timed out"; a reply body over the limit is "error sending request for url
  // ({url}): reply larger than {limit} bytes", whatever the status, and headers over either
  // bound are "error sending request for url ({url}): reply headers larger than {bound}
  // bytes", {bound} being kMaxReplyHeaderBytes. A reply with no final status counts as a
  // failure before a status arrived. An https request with no store is "error sending
  // request for url ({url}): " and shared_trust_store's text.
  std::expected<HttpResponse, std::string> post_json(const std::string& url, std::string_view body,
                                                     Delivery delivery);

 private:
  void* handle_;  // CURL*
  HttpTimeouts timeouts_;
  std::size_t max_reply_bytes_;
  // What every TLS connection trusts, or why nothing can be (https requests then fail).
  std::expected<SharedTrustStore, std::string> https_trust_;
  // The environment's proxy choice, handed to libcurl with every request (an empty proxy is
  // none). The texts may carry credentials: they go nowhere else.
  struct Proxies {
    std::string http;
    std::string https;
    std::string no_proxy;
  } proxies_;
};

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(int status);

// The description of a body that could not be read.
std::string body_error_text(const std::string& url);

}  // namespace vaskor::hyperliquid
