#include "registration/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace anmelden {
namespace {

// The environment of the case being run: one value per variable, null for unset.
struct Environment {
  const char* url = "http://h/adduser.php";
  const char* user = "kunde";
  const char* password = "pw";
};

Environment current;

const char* Lookup(const char* name) {
  if (std::strcmp(name, "ANMELDEN_URL") == 0) return current.url;
  if (std::strcmp(name, "ANMELDEN_USER") == 0) return current.user;
  if (std::strcmp(name, "ANMELDEN_PASSWORD") == 0) return current.password;
  return nullptr;
}

Result<Settings> ReadFrom(Environment environment) {
  current = environment;
  return ReadSettings(&Lookup);
}

TEST(SettingsTest, ReadsAllThreeAndAllowsEmptyValues) {
  Result<Settings> result = ReadFrom({.user = "", .password = ""});
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.value().url, "http://h/adduser.php");
  EXPECT_EQ(result.value().user, "");
  EXPECT_EQ(result.value().password, "");
}

TEST(SettingsTest, APasswordMayHoldAnyByte) {
  const char* password = "in:ter\x01\t\x1F\x7F:\xC3\xA4";
  Result<Settings> result = ReadFrom({.password = password});
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.value().password, password);
}

TEST(SettingsTest, AUserNameBeyondControlCharactersIsKept) {
  Result<Settings> result = ReadFrom({.user = " J\xC3\xB6rg @ Amt; \"x\" \x80"});
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.value().user, " J\xC3\xB6rg @ Amt; \"x\" \x80");
}

TEST(SettingsTest, NamesTheVariableThatCannotBeUsed) {
  const std::string colon =
      "environment variable ANMELDEN_USER holds a colon, which Basic credentials cannot carry in "
      "a user name";
  const std::string control = "environment variable ANMELDEN_USER holds a control character";
  struct Case {
    const char* name;
    Environment environment;
    std::string failure;
  };
  const Case cases[] = {
      {"no URL", {.url = nullptr}, "environment variable ANMELDEN_URL is not set"},
      {"no user", {.user = nullptr}, "environment variable ANMELDEN_USER is not set"},
      {"no password", {.password = nullptr}, "environment variable ANMELDEN_PASSWORD is not set"},
      {"a colon in the user name", {.user = "adm:in"}, colon},
      {"a colon alone", {.user = ":"}, colon},
      {"a line feed", {.user = "adm\nin"}, control},
      {"a carriage return at the end", {.user = "admin\r"}, control},
      {"a tab", {.user = "\tadmin"}, control},
      {"the last control character below space", {.user = "a\x1F"}, control},
      {"delete", {.user = "adm\x7Fin"}, control},
      {"the first fault is named", {.user = "a\x01:b"}, control},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Settings> result = ReadFrom(c.environment);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), c.failure);
  }
}

}  // namespace
}  // namespace anmelden
