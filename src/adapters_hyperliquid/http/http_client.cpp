#include "adapters_hyperliquid/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace vaskor::hyperliquid {
namespace {

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Only HTTP and HTTPS are spoken, on the first request and on every redirect.
constexpr const char* kProtocols = "http,https";

// A URL must parse, use HTTP or HTTPS and name a host before anything is sent.
bool url_is_usable(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  ok = ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
       (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
  curl_free(scheme);
  char* host = nullptr;
  ok = ok && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0] != '\0';
  curl_free(host);
  curl_url_cleanup(parsed);
  return ok;
}

long curl_ms(std::chrono::milliseconds limit) {
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, limit.count()));
}

// libcurl's pre-request hook runs once for every attempt to send the request: the first,
// each followed redirect, and each resend after a reused connection died. A resend is an
// attempt at a redirect count already seen; refusing it ends the transfer unsent.
struct SingleAttempt {
  CURL* curl;
  long attempted_at_redirect = -1;
};

int refuse_resend(void* user, char*, char*, int, int) {
  auto* guard = static_cast<SingleAttempt*>(user);
  long redirects = 0;
  curl_easy_getinfo(guard->curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (redirects == guard->attempted_at_redirect) return CURL_PREREQFUNC_ABORT;
  guard->attempted_at_redirect = redirects;
  return CURL_PREREQFUNC_OK;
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

HttpClient::HttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {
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
    : handle_(std::exchange(other.handle_, nullptr)), timeouts_(other.timeouts_) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    timeouts_ = other.timeouts_;
  }
  return *this;
}

std::expected<HttpResponse, std::string> HttpClient::post_json(const std::string& url, std::string_view body,
                                                               Delivery delivery) {
  if (!url_is_usable(url)) return std::unexpected(std::string("builder error"));
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_reset(curl);  // keeps the connection cache
  HttpResponse response;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, curl_ms(timeouts_.connect));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, curl_ms(timeouts_.request));
  SingleAttempt guard{curl};
  if (delivery == Delivery::AtMostOnce) {
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &refuse_resend);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &guard);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  // Whatever had arrived, a request that ran out of time is a failed send.
  if (code == CURLE_OPERATION_TIMEDOUT)
    return std::unexpected("error sending request for url (" + url + "): operation timed out");
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A failure after a redirect status that was being followed means the redirect could
  // not be followed (its target refused, unreachable or not HTTP), not that the redirect
  // was the answer.
  long redirects = 0;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  const bool redirect_failed = code != CURLE_OK && redirects > 0 && status >= 300 && status <= 399;
  if (code == CURLE_TOO_MANY_REDIRECTS || redirect_failed)
    return std::unexpected("error following redirect for url (" + url + ")");
  if (code != CURLE_OK && status == 0) return std::unexpected("error sending request for url (" + url + ")");
  response.status = static_cast<int>(status);
  response.body_complete = code == CURLE_OK;
  return response;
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
