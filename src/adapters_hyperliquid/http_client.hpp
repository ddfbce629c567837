// Blocking HTTP/1.1 client over libcurl: POST of a JSON body, status and body back.
// One easy handle per client, so its idle connections are reused between requests.
// Proxies come from the environment (http_proxy, https_proxy, all_proxy, no_proxy);
// HTTPS trusts the system's root certificates. No time-out is set.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vaskor::hyperliquid {

struct HttpResponse {
  int status = 0;
  std::string body;
  // False when the status line arrived but the body could not be read whole.
  bool body_complete = true;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `body` with content type "application/json". Failures before a status arrives
  // are texts: "builder error" for a URL without host or with a scheme other than http
  // or https, "error sending request for url ({url})" for connection, resolution, TLS or
  // I/O failures, and "error following redirect for url ({url})" when a redirect cannot
  // be followed (too many, or its target fails).
  std::expected<HttpResponse, std::string> post_json(const std::string& url, std::string_view body);

 private:
  void* handle_;  // CURL*
};

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(int status);

// The description of a body that could not be read.
std::string body_error_text(const std::string& url);

}  // namespace vaskor::hyperliquid
