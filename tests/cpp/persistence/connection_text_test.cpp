#include "persistence/connection_text.hpp"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <map>
#include <string>

#include "support/scoped_env.hpp"

namespace vaskor::persistence {
namespace {

using testing::ScopedEnv;

// What libpq makes of `text` before any default: keyword -> value.
std::map<std::string, std::string> parsed(const std::string& text) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  EXPECT_NE(options, nullptr) << (error ? error : "") << " in " << text;
  PQfreemem(error);
  std::map<std::string, std::string> values;
  for (const PQconninfoOption* o = options; o && o->keyword; ++o)
    if (o->val) values[o->keyword] = o->val;
  PQconninfoFree(options);
  return values;
}

TEST(ConnectionText, ValuesComeBackWholeWhateverTheyHold) {
  const ConnSettings settings{{"host", "db.example"}, {"password", R"(it's a \ 'quoted' = pass)"},
                              {"application_name", ""}, {"options", "-c search_path=a,b"}};
  const auto values = parsed(connection_text(settings));
  EXPECT_EQ(values.at("host"), "db.example");
  EXPECT_EQ(values.at("password"), R"(it's a \ 'quoted' = pass)");
  EXPECT_EQ(values.at("application_name"), "");  // an empty value stays given
  EXPECT_EQ(values.at("options"), "-c search_path=a,b");
}

TEST(ConnectionText, TheStringsOwnPasswordFileAloneIsRead) {
  EXPECT_EQ(parsed(connection_text({{"host", "h"}})).at("passfile"), "/dev/null/no-password-file");
  EXPECT_EQ(parsed(connection_text({{"passfile", ""}})).at("passfile"), "/dev/null/no-password-file");
  EXPECT_EQ(parsed(connection_text({{"passfile", "/run/secrets/pgpass"}})).at("passfile"), "/run/secrets/pgpass");
}

TEST(ConnectionText, ASetVariableGetsTheValueLibpqTakesWithoutIt) {
  struct Case {
    const char* variable;
    const char* keyword;
    const char* unset;  // what the text names instead; nullptr: nothing
  } cases[] = {
      {"PGHOST", "host", ""},
      {"PGUSER", "user", ""},  // libpq then takes the operating system's user name
      {"PGPASSWORD", "password", ""},
      {"PGPORT", "port", "5432"},
      {"PGCONNECT_TIMEOUT", "connect_timeout", "0"},  // an empty value would not parse
      {"PGAPPNAME", "application_name", ""},
      {"PGTARGETSESSIONATTRS", "target_session_attrs", "any"},
      {"PGSSLMODE", "sslmode", "prefer"},
      {"PGREQUIRESSL", "sslmode", "prefer"},
      {"PGSERVICE", "service", nullptr},  // no value means "no service"
  };
  for (const Case& c : cases) {
    const auto before = parsed(connection_text({{"dbname", "d"}}));
    EXPECT_FALSE(before.contains(c.keyword)) << c.keyword << ": named while its variable is unset";
    ScopedEnv env(c.variable, "from-the-environment");
    const auto values = parsed(connection_text({{"dbname", "d"}}));
    if (c.unset) EXPECT_EQ(values.at(c.keyword), c.unset) << c.variable;
    else EXPECT_FALSE(values.contains(c.keyword)) << c.variable;
    // What the string gives is never replaced.
    EXPECT_EQ(parsed(connection_text({{c.keyword, "given"}})).at(c.keyword), "given") << c.variable;
  }
}

TEST(ConnectionText, AServiceFromTheEnvironmentFindsEverySettingSet) {
  ScopedEnv env("PGSERVICE", "elsewhere");
  const auto values = parsed(connection_text({{"dbname", "d"}}));
  EXPECT_EQ(values.at("host"), "");
  EXPECT_EQ(values.at("port"), "5432");
  EXPECT_EQ(values.at("user"), "");
  EXPECT_EQ(values.at("password"), "");
  EXPECT_EQ(values.at("replication"), "");  // no variable, but not the service's to set
  EXPECT_FALSE(values.contains("service"));
  // A service the string names is the string's own: libpq applies it as it defines.
  EXPECT_FALSE(parsed(connection_text({{"service", "journal"}})).contains("port"));
}

TEST(ConnectionText, AnUnsetApplicationNameLeavesTheFallbackToBeSent) {
  ScopedEnv env("PGAPPNAME", "from-the-environment");
  const auto values = parsed(connection_text({{"fallback_application_name", "journal"}}));
  EXPECT_EQ(values.at("application_name"), "journal");
}

}  // namespace
}  // namespace vaskor::persistence
