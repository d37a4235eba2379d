/*
 * Each test hands LoadConfig a path under the test temporary directory and checks either the
 * returned Config or how the process ends. A failed load exits instead of returning, so those
 * cases run as death tests: a child process makes the call, and its status 2 and its text on
 * standard error are checked, the text against a regular expression. Resource limits are set
 * inside that child, so the test process keeps its own.
 */
#include "customers/load_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#if defined(__unix__)
#include <sys/resource.h>
#endif

// AddressSanitizer ends the process itself where an allocation fails.
#if defined(__SANITIZE_ADDRESS__)
#define ANMELDEN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ANMELDEN_ADDRESS_SANITIZER 1
#endif
#endif

namespace anmelden {
namespace {

std::string WriteFile(const std::string& name, const std::string& content) {
  std::string path = ::testing::TempDir() + name;
  // The temporary stream is closed at the end of this statement, so the content is written out
  // before a test opens the path.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The text as a regular expression that matches it literally: a temporary
// directory on Windows is full of backslashes.
std::string Literally(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    // A name such as a.b becomes a\.b, so the dot matches only a dot.
    if (std::string_view("\\.^$|()[]{}*+?").find(c) != std::string_view::npos) {
      pattern.push_back('\\');
    }
    pattern.push_back(c);
  }
  return pattern;
}

TEST(LoadConfigTest, KeepsTheTextsAliveInTheReturnedConfig) {
  std::string path =
      WriteFile("load_config_ok.json", R"({"kunden":[{"vorname":"Max","ort":"K\u00f6ln"},null]})");
  Config config = LoadConfig(path.c_str());
  ASSERT_EQ(config.Kunden.size(), 2u);
  EXPECT_EQ(config.Kunden[0].Vorname, "Max");
  EXPECT_EQ(config.Kunden[0].Ort, "Köln");
  // The null element still counts as a customer, with its first name empty.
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
      {missing, "^panic: open " + Literally(missing) + ": no such file or directory\n\n"},
      {directory, "^panic: read " + Literally(directory) + ": is a directory\n"},
      {cut_short, "^panic: unexpected end of JSON input\n\n"},
      {wrong_kind, "^panic: json: cannot unmarshal number into field kunden.plz of type string\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(LoadConfig(c.path.c_str()), ::testing::ExitedWithCode(2), c.report) << c.path;
  }
}

TEST(LoadConfigTest, RunningOutOfMemoryEndsTheRunWithTheReport) {
#if !defined(__unix__) || defined(ANMELDEN_ADDRESS_SANITIZER)
  GTEST_SKIP() << "needs an address-space limit and the plain allocator";
#else
  // A sparse file of 4 GiB read by a process that may have 1 GiB: the
  // buffer for it cannot be had.
  std::string path = WriteFile("load_config_huge.json", "");
  // Growing the file writes no data; the wide type is needed because 4 << 30 is 2^32, too large
  // for a 32-bit int.
  std::filesystem::resize_file(path, std::uintmax_t{4} << 30);
  auto load_with_little_memory = [&path] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    // Status 3 keeps a failed setup apart from the 2 that the test expects.
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    LoadConfig(path.c_str());
  };
  EXPECT_EXIT(load_with_little_memory(), ::testing::ExitedWithCode(2),
              "^panic: out of memory\n\nanmelden::LoadConfig\n");
  std::filesystem::remove(path);
#endif
}

TEST(LoadConfigTest, RunningOutOfDescriptorsNamesTheSystemError) {
#if !defined(__unix__)
  GTEST_SKIP() << "needs a descriptor limit";
#else
  std::string path = WriteFile("load_config_descriptors.json", R"({"kunden":[]})");
  auto load_with_three_descriptors = [&path] {
    rlimit limit{};
    // Descriptors 0, 1 and 2 fit under a limit of 3, so the report can still go to standard error
    // while the next open fails.
    limit.rlim_cur = limit.rlim_max = 3;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
    LoadConfig(path.c_str());
  };
  EXPECT_EXIT(
      load_with_three_descriptors(), ::testing::ExitedWithCode(2),
      "^panic: open " + Literally(path) + ": too many open files\n\nanmelden::LoadConfig\n");
#endif
}

}  // namespace
}  // namespace anmelden
