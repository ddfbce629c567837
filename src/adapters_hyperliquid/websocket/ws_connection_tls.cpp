// "wss" connections: TLS with the peer's certificate verified against the trusted
// certificates and the URL's host.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "adapters_hyperliquid/websocket/beast_connection.hpp"
#include "adapters_hyperliquid/websocket/tls_trust.hpp"
#include "adapters_hyperliquid/websocket/ws_connection_internal.hpp"

namespace vaskor::hyperliquid::ws {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;

// The context holds no certificates: each connection gets the process's store as it starts.
ssl::context& tls_context(TlsContextCache& cache) {
  if (!cache) {
    cache = std::make_shared<ssl::context>(ssl::context::tls_client);
    cache->set_verify_mode(ssl::verify_peer);
  }
  return *cache;
}

// The TLS failure, with OpenSSL's verdict when the certificate was refused.
std::string tls_error_text(const beast::error_code& ec, SSL* ssl) {
  std::string text = "TLS handshake failed: " + ec.message();
  const long verdict = SSL_get_verify_result(ssl);
  if (verdict != X509_V_OK) {
    text += " (";
    text += X509_verify_cert_error_string(verdict);
    text += ')';
  }
  return text;
}

}  // namespace

net::awaitable<ConnectOutcome> open_tls_connection(const WsUrl& url, const Endpoints& endpoints,
                                                   TlsContextCache& tls, ControlObserver observer,
                                                   const ConnectDeadline& deadline) {
  using Connection = BeastConnection<beast::ssl_stream<TcpLayer>>;
  auto connection =
      std::make_shared<Connection>(std::move(observer), co_await net::this_coro::executor, tls_context(tls));
  auto& tls_stream = connection->stream().next_layer();
  SSL* ssl = tls_stream.native_handle();
  auto trust = trust_for_connection(ssl);
  if (!trust) co_return std::unexpected("TLS setup failed: " + trust.error());
  auto& tcp = beast::get_lowest_layer(connection->stream());
  // Bounds the connect and every read and write of the TLS and opening handshakes.
  tcp.expires_at(deadline.at);
  beast::error_code ec;
  co_await tcp.async_connect(endpoints, net::redirect_error(net::use_awaitable, ec));
  if (ec == beast::error::timeout) co_return std::unexpected(deadline.expired_text());
  if (ec) co_return std::unexpected(connect_error_text(url, ec.message()));
  // The peer must show a certificate for the host asked for: a name is matched against
  // the certificate's DNS names (and sent as SNI), an address against its IP addresses.
  const bool named = url.host_is_ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str()) == 1
                                    : SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1 &&
                                          SSL_set1_host(ssl, url.host.c_str()) == 1;
  if (!named) co_return std::unexpected("TLS setup failed: invalid host name " + url.host);
  co_await tls_stream.async_handshake(ssl::stream_base::client, net::redirect_error(net::use_awaitable, ec));
  if (ec == beast::error::timeout) co_return std::unexpected(deadline.expired_text());
  if (ec) co_return std::unexpected(tls_error_text(ec, ssl));
  co_return co_await finish_handshake(std::move(connection), url, deadline);
}

}  // namespace vaskor::hyperliquid::ws
