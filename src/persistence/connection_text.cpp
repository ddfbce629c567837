#include "persistence/connection_text.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace vaskor::persistence {
namespace {

// A password file that cannot exist: stat() on a path below a device node fails (ENOTDIR),
// and libpq passes over a password file it cannot stat without a word.
constexpr const char* kNoPasswordFile = "/dev/null/no-password-file";

const std::string* find(const ConnSettings& settings, std::string_view keyword) {
  const std::string* found = nullptr;
  for (const auto& [key, value] : settings)
    if (key == keyword) found = &value;
  return found;
}

bool variable_set(const LibpqKeyword& k) {
  if (std::getenv(k.envvar->c_str())) return true;
  // libpq's older spelling of sslmode=require.
  return k.keyword == "sslmode" && std::getenv("PGREQUIRESSL");
}

// What libpq makes of `k` when neither the text nor the environment gives it, written so
// that the keyword=value form means the same; nothing where no value can.
std::optional<std::string> unset_value(const LibpqKeyword& k, const ConnSettings& settings) {
  // libpq looks PGSERVICE up before any default, and an empty service name is looked up
  // too (and fails): no value stands for "no service". The settings from a service apply
  // only where nothing is set, and everything with a variable is set then (below).
  if (k.keyword == "service") return std::nullopt;
  if (k.compiled) return k.compiled;
  // An empty value does not parse as a number; 0 means no limit, as an unset one does.
  if (k.keyword == "connect_timeout") return "0";
  // Must be one of its words. Connections are made without TLS, so no client certificate
  // is offered whatever it says.
  if (k.keyword == "sslcertmode") return "disable";
  // An empty application name would hide the fallback name; unset, libpq sends the fallback.
  if (k.keyword == "application_name") {
    const std::string* fallback = find(settings, "fallback_application_name");
    return fallback ? *fallback : std::string();
  }
  // libpq treats every other empty value as unset: host, user, dbname, password and the rest.
  return std::string();
}

void append_quoted(std::string& out, std::string_view value) {
  out += '\'';
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

}  // namespace

std::string connection_text(const ConnSettings& settings) {
  ConnSettings all = settings;
  // A service that PGSERVICE names could fill any setting left unset, so then every one is set.
  const bool service_from_environment = std::getenv("PGSERVICE") && !find(settings, "service");
  // Every keyword libpq fills from a variable, as this libpq reports them (a newer one's too).
  for (const LibpqKeyword& k : libpq_keywords()) {
    if (!k.envvar || k.keyword == "passfile" || find(settings, k.keyword)) continue;
    if (!service_from_environment && !variable_set(k)) continue;
    if (auto value = unset_value(k, settings)) all.emplace_back(k.keyword, std::move(*value));
  }
  // "replication" has no variable, but a service could turn the connection into a
  // replication one; empty, it is unset. The service can still set the TCP keepalive timings
  // and time-out, for which no value means "the system's".
  if (service_from_environment && !find(settings, "replication")) all.emplace_back("replication", "");
  // Without a password libpq reads ~/.pgpass (or PGPASSFILE's file) even with no variable
  // set; only a password file the string names is read.
  const std::string* passfile = find(settings, "passfile");
  if (!passfile || passfile->empty()) all.emplace_back("passfile", kNoPasswordFile);

  std::string text;
  for (const auto& [key, value] : all) {
    if (!text.empty()) text += ' ';
    text += key;
    text += '=';
    append_quoted(text, value);
  }
  return text;
}

}  // namespace vaskor::persistence
