// PostgreSQL connection strings, in either of the two forms libpq accepts: a URL
// ("postgresql://" or "postgres://") or blank-separated key=value pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/error.hpp"

namespace vaskor::persistence {

struct ConnInfo {
  // The settings the string names, in libpq's keyword order; everything else keeps
  // libpq's defaults (port 5432 among them).
  std::vector<std::pair<std::string, std::string>> settings;
  // sslmode require/verify-ca/verify-full: connections are made without TLS, so such
  // a string can never connect.
  bool demands_tls = false;
};

// Parses `text` with libpq's own parser. The error text never quotes a fragment of the
// string other than a setting's name, so no password can reach it.
DbResult<ConnInfo> parse_conninfo(std::string_view text);

// `text` with the values of password settings (the URL's user-info password, the
// "password" and "sslpassword" parameters) replaced by "***"; everything else as given.
// A string that does not tokenise is masked from its first password setting on.
std::string mask_password(std::string_view text);

}  // namespace vaskor::persistence
