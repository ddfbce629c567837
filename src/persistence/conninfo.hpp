// PostgreSQL connection strings, in either of the two forms libpq accepts: a URL
// ("postgresql://" or "postgres://") or blank-separated key=value pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/error.hpp"

namespace vaskor::persistence {

// Keyword, value pairs; a later pair overrides an earlier one of the same keyword, as in
// libpq's own parser.
using ConnSettings = std::vector<std::pair<std::string, std::string>>;

struct ConnInfo {
  // The settings the string names, in libpq's keyword order; everything else keeps
  // libpq's defaults (port 5432 among them).
  ConnSettings settings;
  // sslmode require/verify-ca/verify-full: connections are made without TLS, so such
  // a string can never connect.
  bool demands_tls = false;
};

// A keyword of this libpq, with the environment variable that fills it (if any) and its
// compiled-in default (if any).
struct LibpqKeyword {
  std::string keyword;
  std::optional<std::string> envvar;
  std::optional<std::string> compiled;
};

// Every keyword this libpq knows, from a parse of the empty string: unlike PQconndefaults()
// it reads no environment variable and no service file.
const std::vector<LibpqKeyword>& libpq_keywords();

// Parses `text` with libpq's own parser. The error text never quotes a fragment of the
// string other than a setting's name, so no password can reach it.
DbResult<ConnInfo> parse_conninfo(std::string_view text);

// `text` with the values of password settings (the URL's user-info password, the
// "password" and "sslpassword" parameters) replaced by "***"; everything else as given.
// A string that does not tokenise is masked from its first password setting on.
std::string mask_password(std::string_view text);

}  // namespace vaskor::persistence
