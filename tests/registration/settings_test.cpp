#include "registration/settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace anmelden {
namespace {

const char* AllSet(const char* name) {
  if (std::strcmp(name, "ANMELDEN_URL") == 0) return "http://h/adduser.php";
  if (std::strcmp(name, "ANMELDEN_USER") == 0) return "";
  if (std::strcmp(name, "ANMELDEN_PASSWORD") == 0) return "pw";
  return nullptr;
}

const char* NoPassword(const char* name) {
  return std::strcmp(name, "ANMELDEN_PASSWORD") == 0 ? nullptr : AllSet(name);
}

TEST(SettingsTest, ReadsAllThreeAndAllowsEmptyValues) {
  SettingsResult result = ReadSettings(&AllSet);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.settings.url, "http://h/adduser.php");
  EXPECT_EQ(result.settings.user, "");
  EXPECT_EQ(result.settings.password, "pw");
}

TEST(SettingsTest, NamesTheVariableThatIsNotSet) {
  EXPECT_EQ(ReadSettings(&NoPassword).error, "environment variable ANMELDEN_PASSWORD is not set");
}

}  // namespace
}  // namespace anmelden
