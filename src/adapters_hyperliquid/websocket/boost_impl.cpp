// The compiled parts of Boost.Asio (with its TLS layer) and Boost.Beast, built once here
// for the whole WebSocket library, which uses them in separate-compilation mode.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
