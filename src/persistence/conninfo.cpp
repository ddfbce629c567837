/*
 * Reads PostgreSQL connection strings through libpq's parser and keeps passwords out of text meant
 * to be shown. When a parse fails, libpq's message goes through a scrubber that checks each quoted
 * piece against the set of known setting names, itself built from libpq's keyword table. Masking
 * takes a separate path that makes no libpq call, so it also works on strings libpq would refuse:
 * the prefix selects either a URL walk or a key=value walk. The table and the set are built on
 * first use and only read afterwards.
 */
#include "persistence/conninfo.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace vaskor::persistence {
namespace {

constexpr std::string_view kMask = "***";

// The cast matters: std::isspace is undefined for a negative char, which a non-ASCII byte can be.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Ignoring case errs towards hiding: PASSWORD=x is masked as well.
bool is_secret_key(std::string_view key) { return iequals(key, "password") || iequals(key, "sslpassword"); }

// std::less<> lets contains() take a string_view without building a std::string for each lookup.
const std::set<std::string, std::less<>>& known_keywords() {
  static const std::set<std::string, std::less<>> keywords = [] {
    std::set<std::string, std::less<>> names;
    for (const LibpqKeyword& k : libpq_keywords()) names.emplace(k.keyword);
    return names;
  }();
  return keywords;
}

// libpq's parse errors quote pieces of the string, and a piece may be a password:
// keep only quoted setting names (and "="), replace anything else by "...".
std::string scrub_parse_error(const char* raw) {
  std::string_view text = raw ? raw : "out of memory";
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('"', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('"', open + 1);
    out.append(text.substr(pos, open + 1 - pos));
    // With no closing quote the end of the quoted piece is unknown, so nothing after the opening
    // quote is kept.
    if (close == std::string_view::npos) {  // unbalanced: drop the rest
      out += "...";
      return "invalid connection string: " + out;
    }
    const std::string_view quoted = text.substr(open + 1, close - open - 1);
    if (quoted == "=" || known_keywords().contains(quoted)) out.append(quoted);
    else out += "...";
    out += '"';
    pos = close + 1;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return "invalid connection string: " + out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX pairs and copies an incomplete or non-hex escape unchanged, so it cannot fail.
// "pass%77ord" gives "password": 7 * 16 + 7 = 119, the letter w.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Returns 13 or 11 for the two URL prefixes, and 0 for anything else, which callers take as "not a
// URL".
std::size_t uri_prefix_length(std::string_view text) {
  for (std::string_view prefix : {std::string_view("postgresql://"), std::string_view("postgres://")})
    if (text.starts_with(prefix)) return prefix.size();
  return 0;
}

std::string mask_url(std::string_view text, std::size_t prefix) {
  std::string out(text.substr(0, prefix));
  std::string_view rest = text.substr(prefix);
  // User info runs to an '@'. libpq stops at the first one, but a password typed with an
  // unencoded '@' or '/' would show past it, so everything up to the last '@' counts.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = rest.substr(0, at);
    // The first ':' ends the user name, so later colons belong to the password. "u:p@q@h/db"
    // splits at its last '@' into "u:p@q" and "h/db", and comes out as "u:***@h/db".
    const std::size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos) {
      out.append(userinfo.substr(0, colon + 1));
      out.append(kMask);
    } else {
      out.append(userinfo);
    }
    out += '@';
    rest.remove_prefix(at + 1);
  }
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) {
    out.append(rest);
    return out;
  }
  out.append(rest.substr(0, question + 1));
  std::string_view query = rest.substr(question + 1);
  bool first = true;
  // Pieces without '=' stay masked until a parameter with one appears: "password=a&b&port=1"
  // becomes "password=***&***&port=1".
  bool after_secret = false;  // an unencoded '&' inside a password splits it
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    const std::size_t eq = param.find('=');
    // The name is decoded only for this comparison, so an escaped spelling of "password" is still
    // recognised; the output keeps the name as it was typed.
    if (eq != std::string_view::npos && is_secret_key(percent_decode(param.substr(0, eq)))) {
      out.append(param.substr(0, eq + 1));
      out.append(kMask);
      after_secret = true;
    } else if (eq == std::string_view::npos && after_secret) {
      out.append(kMask);
    } else {
      out.append(param);
      after_secret = false;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// A malformed remainder: shown up to its first password keyword, hidden after it.
void append_malformed(std::string& out, std::string_view rest) {
  std::string lowered(rest);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // This search also finds "sslpassword", since it contains the word. Lowercasing byte by byte
  // keeps the length, so the offset is valid in `rest` too; the 8 below is the length of
  // "password".
  const std::size_t found = lowered.find("password");
  if (found == std::string::npos) {
    out.append(rest);
    return;
  }
  out.append(rest.substr(0, found + 8));
  out += ' ';
  out.append(kMask);
}

// Walks the pairs as libpq's key=value parser does, replacing secret values.
std::string mask_pairs(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // `start` lies before the blanks, so the original spacing is copied along with the key.
    const std::size_t start = i;
    while (i < n && is_space(text[i])) ++i;
    if (i == n) {
      out.append(text.substr(start));
      break;
    }
    const std::size_t key_begin = i;
    while (i < n && text[i] != '=' && !is_space(text[i])) ++i;
    const bool secret = is_secret_key(text.substr(key_begin, i - key_begin));
    while (i < n && is_space(text[i])) ++i;
    // A key without '=' ends the walk, because pair boundaries can no longer be relied on. "host=a
    // b password=x" stops at b and gives "host=a b password ***".
    if (i == n || text[i] != '=') {
      append_malformed(out, text.substr(start));
      break;
    }
    ++i;  // '='
    while (i < n && is_space(text[i])) ++i;
    out.append(text.substr(start, i - start));
    const std::size_t value_begin = i;
    if (i < n && text[i] == '\'') {
      ++i;
      while (i < n && text[i] != '\'') i += (text[i] == '\\' && i + 1 < n) ? 2 : 1;
      if (i < n) {
        ++i;  // closing quote
      } else if (!secret) {
        // An unterminated value runs to the end and would carry any password typed after it.
        append_malformed(out, text.substr(value_begin));
        break;
      }
    } else {
      while (i < n && !is_space(text[i])) i += (text[i] == '\\' && i + 1 < n) ? 2 : 1;
    }
    if (secret) out.append(kMask);
    else out.append(text.substr(value_begin, i - value_begin));
  }
  return out;
}

}  // namespace

const std::vector<LibpqKeyword>& libpq_keywords() {
  static const std::vector<LibpqKeyword> table = [] {
    // Copies each string, because PQconninfoFree releases the originals; a null pointer becomes
    // nullopt, which keeps "no variable" or "no default" apart from an empty value.
    const auto text = [](const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; };
    std::vector<LibpqKeyword> rows;
    char* error = nullptr;
    // If this parse returns null, the table stays empty for the life of the process, and scrubbed
    // errors then keep no quoted setting name.
    if (PQconninfoOption* options = PQconninfoParse("", &error)) {
      for (const PQconninfoOption* o = options; o->keyword; ++o)
        rows.push_back({o->keyword, text(o->envvar), text(o->compiled)});
      PQconninfoFree(options);
    }
    PQfreemem(error);
    return rows;
  }();
  return table;
}

DbResult<ConnInfo> parse_conninfo(std::string_view text) {
  // libpq takes a C string and would silently ignore everything after a NUL.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(db_error("invalid connection string: contains a NUL character"));
  // A string_view need not end in a NUL, so the parser gets an owned copy.
  const std::string owned(text);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(owned.c_str(), &error);
  if (!options) {
    DbError failure = db_error(scrub_parse_error(error));
    PQfreemem(error);
    return std::unexpected(std::move(failure));
  }
  ConnInfo info;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    // A null value means the string did not name this setting; skipping it leaves the choice of a
    // value to connection_text and libpq.
    if (!o->val) continue;
    const std::string_view key = o->keyword;
    const std::string_view value = o->val;
    // The other modes (disable, allow, prefer) permit an unencrypted connection, so they leave the
    // flag clear. ConnectionPool::open_connection refuses to connect when it is set.
    if (key == "sslmode" && (value == "require" || value == "verify-ca" || value == "verify-full"))
      info.demands_tls = true;
    if (key == "requiressl" && value == "1") info.demands_tls = true;
    info.settings.emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(options);
  return info;
}

std::string mask_password(std::string_view text) {
  // A prefix length of 0 converts to false and falls through to the key=value form.
  if (const std::size_t prefix = uri_prefix_length(text)) return mask_url(text, prefix);
  return mask_pairs(text);
}

}  // namespace vaskor::persistence
