#include "customers/load_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace anmelden {
namespace {

std::string WriteFile(const std::string& name, const std::string& content) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(LoadConfigTest, KeepsTheTextsAliveInTheReturnedConfig) {
  std::string path =
      WriteFile("load_config_ok.json", R"({"kunden":[{"vorname":"Max","ort":"K\u00f6ln"},null]})");
  Config config = LoadConfig(path.c_str());
  ASSERT_EQ(config.Kunden.size(), 2u);
  EXPECT_EQ(config.Kunden[0].Vorname, "Max");
  EXPECT_EQ(config.Kunden[0].Ort, "Köln");
  EXPECT_EQ(config.Kunden[1].Vorname, "");
}

TEST(LoadConfigTest, EndsTheRunOnAnyFailure) {
  std::string missing = ::testing::TempDir() + "no_such_dir/config.json";
  std::string directory = ::testing::TempDir();
  std::string cut_short = WriteFile("load_config_cut.json", R"({"kunden":[)");
  std::string wrong_kind = WriteFile("load_config_kind.json", R"({"kunden":[{"plz":1067}]})");
  struct Case {
    std::string path;
    std::string report;  // a regular expression
  } cases[] = {
      {missing, "^panic: open " + missing + ": no such file or directory\n\n"},
      {directory, "^panic: read " + directory + ": is a directory\n"},
      {cut_short, "^panic: unexpected end of JSON input\n\n"},
      {wrong_kind, "^panic: json: cannot unmarshal number into field kunden.plz of type string\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(LoadConfig(c.path.c_str()), ::testing::ExitedWithCode(2), c.report) << c.path;
  }
}

}  // namespace
}  // namespace anmelden
