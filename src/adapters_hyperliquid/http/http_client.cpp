#include "adapters_hyperliquid/http/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vaskor::hyperliquid {
namespace {

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A reply body as it arrives, kept in pieces that are filled and never moved. Growing one
// buffer would copy it at each step and leave the smaller buffers behind, so a refused
// reply could have cost twice the limit; here the pieces together hold at most the limit.
// A reply that declares its length gets one piece of that length: taking it copies nothing.
class BodySink {
 public:
  BodySink(CURL* curl, std::size_t limit) : curl_(curl), limit_(limit) {}

  // False, keeping nothing of `data`, when the body would pass the limit.
  bool append(const char* data, std::size_t n) {
    if (n > limit_ - size_) return false;
    while (n > 0) {
      if (pieces_.empty() || pieces_.back().size() == pieces_.back().capacity()) {
        const std::size_t wanted = std::max(kFirstPiece, pieces_.empty() ? declared_length() : size_);
        pieces_.emplace_back();
        pieces_.back().reserve(std::min(limit_ - size_, wanted));
      }
      std::string& piece = pieces_.back();
      const std::size_t taken = std::min(n, piece.capacity() - piece.size());
      piece.append(data, taken);
      data += taken;
      n -= taken;
      size_ += taken;
    }
    return true;
  }

  std::string take() {
    if (pieces_.size() == 1) return std::move(pieces_.front());
    std::string body;
    body.reserve(size_);
    for (const std::string& piece : pieces_) body += piece;
    pieces_.clear();
    return body;
  }

  bool over_limit = false;

 private:
  static constexpr std::size_t kFirstPiece = 16 * 1024;

  // The Content-Length of the reply being read, or 0 when it declares none.
  std::size_t declared_length() const {
    curl_off_t length = -1;
    if (!curl_ || curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0)
      return 0;
    return static_cast<std::size_t>(length);
  }

  CURL* curl_;
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
  std::size_t limit_;
};

// Refusing a chunk ends the transfer at once.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (sink->append(data, size * count)) return size * count;
  sink->over_limit = true;
  return CURL_WRITEFUNC_ERROR;
}

// The header lines of a reply as they arrive: interim (1xx) answers, the final one and
// the trailers after a chunked body, counted together against the limits. libcurl keeps
// every line it hands over and counts no trailer against its own cap on bytes, so a flood
// is stopped here.
struct HeaderSink {
  CURL* curl;
  std::size_t limit;
  std::size_t size = 0;
  std::size_t fields = 0;
  bool over_limit = false;
  // The blank line that ends the headers of a final answer (status 200 and up) arrived.
  bool final_headers_ended = false;
  // The next line is an answer's status line: the first one, and the one after an
  // interim answer's blank line.
  bool status_line_next = true;
};

// Refusing a line ends the transfer at once.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<HeaderSink*>(user);
  const std::size_t n = size * count;
  if (n > sink->limit - sink->size) {
    sink->over_limit = true;
    return 0;
  }
  const std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) sink->final_headers_ended = true;
    sink->status_line_next = !sink->final_headers_ended;
  } else if (sink->status_line_next) {
    sink->status_line_next = false;
  } else if (line.front() != ' ' && line.front() != '\t') {  // a folded line continues a field
    if (sink->fields == kMaxReplyHeaderFields) {
      sink->over_limit = true;
      return 0;
    }
    ++sink->fields;
  }
  sink->size += n;
  return n;
}

// CURLE_TOO_LARGE, which older libcurl headers (7.88 on Debian 12) do not name; libcurl
// never renumbers its codes. A libcurl that caps header fields fails with it at the cap.
constexpr int kCurlTooLarge = 100;

// Only HTTP and HTTPS are spoken.
constexpr const char* kProtocols = "http,https";

// Where a URL leads: a redirect of a query must not leave it.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;  // explicit or the scheme's default
  bool operator==(const Origin&) const = default;
};

// A usable URL parses, uses HTTP or HTTPS and names a host; anything else has no origin.
std::optional<Origin> origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return std::nullopt;
  std::optional<Origin> origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && host[0] != '\0' &&
      (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0)) {
    std::string name = host;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    origin = Origin{scheme, std::move(name), port};
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

// The first of the variables that is set, read as libcurl reads them (an empty one is
// unset); empty when none is.
std::string first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (char* value = curl_getenv(name)) {
      std::string text = value;
      curl_free(value);
      return text;
    }
  }
  return {};
}

long curl_ms(std::chrono::milliseconds limit) {
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, limit.count()));
}

// libcurl's pre-request hook runs once for every attempt to send the request: the first
// and each resend after a reused connection died. Refusing the second ends the transfer
// unsent.
int refuse_resend(void* user, char*, char*, int, int) {
  return std::exchange(*static_cast<bool*>(user), true) ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// The statuses that ask for the same request at another URL.
bool asks_to_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string send_failure(const std::string& url) { return "error sending request for url (" + url + ")"; }

// One request to one URL, as libcurl left it.
struct Attempt {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string location;  // a redirect's target, resolved against the URL; empty when none
  BodySink sink{nullptr, 0};
  HeaderSink headers{};
};

// Runs as libcurl sets up each new TLS connection: the connection trusts the client's store.
// libcurl asks OpenSSL to free its record buffers whenever they empty, which allocates them
// anew for every record of a reply; a connection keeps its two instead.
CURLcode install_trust(CURL*, void* ssl_ctx, void* store) {
  verify_with(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  SSL_CTX_clear_mode(static_cast<SSL_CTX*>(ssl_ctx), SSL_MODE_RELEASE_BUFFERS);
  return CURLE_OK;
}

// What libcurl is told instead of reading the environment at each transfer.
struct ProxyOptions {
  const char* proxy;     // "" for none
  const char* no_proxy;  // "" for no exceptions
};

Attempt post_once(CURL* curl, const std::string& url, std::string_view body, Delivery delivery,
                  std::chrono::milliseconds connect_limit, std::chrono::milliseconds time_left,
                  std::size_t max_reply_bytes, X509_STORE* trust, ProxyOptions proxy) {
  curl_easy_reset(curl);  // keeps the connection cache
  Attempt done{.sink = BodySink(curl, max_reply_bytes), .headers = HeaderSink{curl, kMaxReplyHeaderBytes}};
  // libcurl loads no certificates of its own (a reset brings back its compiled-in bundle);
  // every TLS connection gets the client's store instead. A libcurl that cannot hand over
  // its SSL_CTX (another TLS backend) sends nothing.
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  if (trust && (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &install_trust) != CURLE_OK ||
                curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, trust) != CURLE_OK)) {
    done.code = CURLE_NOT_BUILT_IN;
    return done;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
  // Both set, even empty: either left unset would send libcurl back to the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Redirects are the caller's to judge; libcurl only reports where one points.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, curl_ms(connect_limit));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, curl_ms(time_left));
  // A declared length over the limit is refused before the body; the write callback
  // catches the rest (chunked, or a length that lies).
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_reply_bytes));
  bool sent = false;
  if (delivery == Delivery::AtMostOnce) {
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &refuse_resend);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &sent);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &done.sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &done.headers);
  done.code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (done.code == CURLE_FILESIZE_EXCEEDED) done.sink.over_limit = true;
  // A libcurl with its own cap on fields refuses the next one before the sink sees it.
  if (static_cast<int>(done.code) == kCurlTooLarge && done.headers.fields == kMaxReplyHeaderFields)
    done.headers.over_limit = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &done.status);
  const char* location = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) done.location = location;
  return done;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

}  // namespace

HttpClient::HttpClient(HttpTimeouts timeouts, std::size_t max_reply_bytes, const CaStoreSearch& ca_search)
    : timeouts_(timeouts),
      max_reply_bytes_(max_reply_bytes),
      https_trust_(shared_trust_store(ca_search)),
      proxies_{.http = first_set({"http_proxy", "all_proxy", "ALL_PROXY"}),
               .https = first_set({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}),
               .no_proxy = first_set({"no_proxy", "NO_PROXY"})} {
  ensure_global_init();
  handle_ = curl_easy_init();
  if (!handle_) {
    std::fputs("vaskor_core: internal fault: the HTTP client could not be built\n", stderr);
    std::abort();
  }
}

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      timeouts_(other.timeouts_),
      max_reply_bytes_(other.max_reply_bytes_),
      https_trust_(std::move(other.https_trust_)),
      proxies_(std::move(other.proxies_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    timeouts_ = other.timeouts_;
    max_reply_bytes_ = other.max_reply_bytes_;
    https_trust_ = std::move(other.https_trust_);
    proxies_ = std::move(other.proxies_);
  }
  return *this;
}

std::expected<HttpResponse, std::string> HttpClient::post_json(const std::string& url, std::string_view body,
                                                               Delivery delivery) {
  const std::optional<Origin> origin = origin_of(url);
  if (!origin) return std::unexpected(std::string("builder error"));
  if (origin->scheme == "https" && !https_trust_)
    return std::unexpected(send_failure(url) + ": " + https_trust_.error());
  // Texts made only when a request fails.
  auto timed_out = [&] { return std::unexpected(send_failure(url) + ": operation timed out"); };
  auto redirect_failed = [&] { return std::unexpected("error following redirect for url (" + url + ")"); };
  // The request limit bounds all hops together, as it would one request. The time left
  // is the limit less the time spent, never a point in time: a limit as long as
  // milliseconds::max() cannot overflow into the past.
  using std::chrono::milliseconds, std::chrono::steady_clock;
  const milliseconds limit = std::max(timeouts_.request, milliseconds(1));
  const auto started = steady_clock::now();
  // Every hop keeps the URL's scheme, and so its proxy.
  const ProxyOptions proxy{(origin->scheme == "https" ? proxies_.https : proxies_.http).c_str(),
                           proxies_.no_proxy.c_str()};
  std::string target = url;
  for (int redirects = 0;; ++redirects) {
    const milliseconds left = limit - std::chrono::duration_cast<milliseconds>(steady_clock::now() - started);
    if (left <= milliseconds(0)) return timed_out();
    Attempt done = post_once(static_cast<CURL*>(handle_), target, body, delivery, timeouts_.connect, left,
                             max_reply_bytes_, origin->scheme == "https" ? https_trust_->get() : nullptr, proxy);
    if (done.sink.over_limit)
      return std::unexpected(send_failure(url) + ": reply larger than " + std::to_string(max_reply_bytes_) + " bytes");
    if (done.headers.over_limit)
      return std::unexpected(send_failure(url) + ": reply headers larger than " +
                             std::to_string(kMaxReplyHeaderBytes) + " bytes");
    // Whatever had arrived, a request that ran out of time is a failed send.
    if (done.code == CURLE_OPERATION_TIMEDOUT) return timed_out();
    // No final status with its headers: nothing, only interim (1xx) answers, or headers
    // cut off. There is no answer to report.
    if (!done.headers.final_headers_ended)
      return redirects > 0 ? redirect_failed() : std::unexpected(send_failure(url));
    // A signed action is never redirected: its 3xx is the answer, failed by its status.
    if (delivery == Delivery::RetryStaleConnection && asks_to_redirect(done.status) && !done.location.empty()) {
      if (redirects == kMaxRedirects || origin_of(done.location) != origin) return redirect_failed();
      target = std::move(done.location);
      continue;
    }
    return HttpResponse{static_cast<int>(done.status), done.sink.take(), done.code == CURLE_OK};
  }
}

std::string status_text(int status) {
  std::string text = std::to_string(status);
  const char* phrase = reason_phrase(status);
  text += ' ';
  text += phrase ? phrase : "<unknown status code>";
  return text;
}

std::string body_error_text(const std::string& url) {
  return "error decoding response body for url (" + url + ")";
}

}  // namespace vaskor::hyperliquid
