#include "persistence/conninfo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vaskor::persistence {
namespace {

std::string setting(const ConnInfo& info, const std::string& key) {
  for (const auto& [k, v] : info.settings)
    if (k == key) return v;
  return "<unset>";
}

TEST(ConnInfo, UrlAndKeyValueFormsGiveTheSameSettings) {
  for (const char* text : {"postgresql://alice:pw@db.example:6543/trades", "postgres://alice:pw@db.example:6543/trades",
                           "host=db.example port=6543 user=alice password=pw dbname=trades"}) {
    auto info = parse_conninfo(text);
    ASSERT_TRUE(info) << text;
    EXPECT_EQ(setting(*info, "host"), "db.example") << text;
    EXPECT_EQ(setting(*info, "port"), "6543") << text;
    EXPECT_EQ(setting(*info, "user"), "alice") << text;
    EXPECT_EQ(setting(*info, "password"), "pw") << text;
    EXPECT_EQ(setting(*info, "dbname"), "trades") << text;
    EXPECT_FALSE(info->demands_tls);
  }
}

TEST(ConnInfo, OnlyTlsDemandingModesAreFlagged) {
  struct Case {
    const char* text;
    bool demands;
  } cases[] = {
      {"host=h sslmode=disable", false},   {"host=h sslmode=prefer", false},
      {"host=h sslmode=allow", false},     {"host=h sslmode=require", true},
      {"host=h sslmode=verify-ca", true},  {"postgresql://h/db?sslmode=verify-full", true},
  };
  for (const Case& c : cases) {
    auto info = parse_conninfo(c.text);
    ASSERT_TRUE(info) << c.text;
    EXPECT_EQ(info->demands_tls, c.demands) << c.text;
  }
}

TEST(ConnInfo, ParseErrorsNeverQuoteAPassword) {
  struct Case {
    const char* text;
    const char* secret;
  } cases[] = {
      {"host=h hunter2", "hunter2"},                       // missing "=" after a bare word
      {"host=h password='hunter2", "hunter2"},             // unterminated quote
      {"host=h hunter2=x", "hunter2"},                     // unknown option name
      {"postgresql://u:hunter2@[::1/db", "hunter2"},       // malformed URL, quoted whole by libpq
      {"postgresql://u:hunter2@h/db?x%zz=1", "hunter2"},  // bad percent-encoding
  };
  for (const Case& c : cases) {
    auto info = parse_conninfo(c.text);
    ASSERT_FALSE(info) << c.text;
    EXPECT_TRUE(info.error().message.starts_with("invalid connection string: ")) << info.error().message;
    EXPECT_EQ(info.error().message.find(c.secret), std::string::npos) << info.error().message;
  }
  // A quoted setting name stays readable.
  auto bad = parse_conninfo("host=h password");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("\"password\""), std::string::npos) << bad.error().message;
}

TEST(ConnInfo, NulInsideTheStringIsRefusedInsteadOfCutting) {
  const std::string text("host=h\0port=1", 13);
  auto info = parse_conninfo(text);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message, "invalid connection string: contains a NUL character");
}

TEST(MaskPassword, HidesEveryPasswordForm) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"postgresql://u:s3cret@h:5432/db", "postgresql://u:***@h:5432/db"},
      {"postgres://u:s3c@ret@h/db", "postgres://u:***@h/db"},
      {"postgresql://u:s3c/ret@h/db", "postgresql://u:***@h/db"},
      {"postgresql://u@h/db", "postgresql://u@h/db"},
      {"postgresql://h/db", "postgresql://h/db"},
      {"postgresql://h/db?user=u&password=s3cret&sslmode=disable",
       "postgresql://h/db?user=u&password=***&sslmode=disable"},
      {"postgresql://h/db?pass%77ord=s3cret", "postgresql://h/db?pass%77ord=***"},
      {"postgresql://h/db?sslpassword=s3cret", "postgresql://h/db?sslpassword=***"},
      {"postgresql://h/db?password=s3&cret&sslmode=disable", "postgresql://h/db?password=***&***&sslmode=disable"},
      {"host=h password=s3cret user=u", "host=h password=*** user=u"},
      {"host=h password = 's3 cr\\'et' user=u", "host=h password = *** user=u"},
      {"host=h PASSWORD=s3cret", "host=h PASSWORD=***"},
      {"host=h sslpassword=s3cret", "host=h sslpassword=***"},
      {"host=h password='s3cret", "host=h password=***"},
      {"host='h password=s3cret", "host='h password ***"},
      {"host='h' user='u password=s3cret", "host='h' user='u password ***"},
      {"host='h dbname=x", "host='h dbname=x"},
      {"password s3cret", "password ***"},
      {"host=h junk password=s3cret", "host=h junk password ***"},
      {"host=h dbname=x", "host=h dbname=x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string masked = mask_password(c.text);
    EXPECT_EQ(masked, c.masked) << c.text;
    EXPECT_EQ(masked.find("s3c"), std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace vaskor::persistence
