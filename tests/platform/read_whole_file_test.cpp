// ReadWholeFile: every byte of a file, the zero padding after them, and the
// three ways a read ends (bytes, failure, interruption).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"

#if defined(__unix__)
#include <unistd.h>
#endif

namespace anmelden {
namespace {

// Bytes that tell their places apart, zeros among them.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

void ExpectBytes(FileContents& contents, const std::string& expected) {
  ASSERT_TRUE(contents.ok()) << (contents.interrupted() ? "interrupted" : contents.failure());
  const FileBytes& file = contents.value();
  ASSERT_EQ(file.size, expected.size());
  EXPECT_EQ(std::string_view(file.data.get(), file.size), expected);
  EXPECT_EQ(std::string_view(file.data.get() + file.size, kFilePadding),
            std::string(kFilePadding, '\0'));
}

// Around the first buffer's size, and one that is far larger.
TEST(ReadWholeFileTest, ReadsEveryByteOfAFileAndPadsWithZeros) {
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, (1u << 20) + 3}) {
    std::string path = ::testing::TempDir() + "read_whole_file_" + std::to_string(size);
    std::string bytes = Pattern(size);
    std::ofstream(path, std::ios::binary) << bytes;
    FileContents contents = ReadWholeFile(path.c_str());
    ExpectBytes(contents, bytes);
  }
}

// A pipe has no size to go by: the buffer grows as its bytes come.
TEST(ReadWholeFileTest, ReadsAPipeToItsEnd) {
#if !defined(__unix__)
  GTEST_SKIP() << "reads the pipe through /dev/fd";
#else
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string bytes = Pattern(3 * 4096 + 5);
  std::thread writer([&] {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t written =
          ::write(ends[1], bytes.data() + done, std::min<std::size_t>(1000, bytes.size() - done));
      if (written <= 0) break;
      done += static_cast<std::size_t>(written);
    }
    ::close(ends[1]);
  });
  std::string path = "/dev/fd/" + std::to_string(ends[0]);
  FileContents contents = ReadWholeFile(path.c_str());
  writer.join();
  ::close(ends[0]);
  ExpectBytes(contents, bytes);
#endif
}

TEST(ReadWholeFileTest, NamesTheStepThatFailedAndWhy) {
  std::string missing = ::testing::TempDir() + "no_such_dir/file.json";
  std::string directory = ::testing::TempDir();
  struct Case {
    std::string path;
    std::string failure;
  } cases[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {directory, "read " + directory + ": is a directory"},
  };
  for (const Case& c : cases) {
    FileContents contents = ReadWholeFile(c.path.c_str());
    ASSERT_FALSE(contents.ok()) << c.path;
    ASSERT_FALSE(contents.interrupted()) << c.path;
    EXPECT_EQ(contents.failure(), c.failure);
  }
}

// An interruption is its own outcome, not a failure of the file.
TEST(ReadWholeFileTest, StopsOnceAnInterruptionHasCome) {
#if !defined(__unix__)
  GTEST_SKIP() << "interrupts by a signal";
#else
  std::string path = ::testing::TempDir() + "read_whole_file_interrupted";
  std::ofstream(path, std::ios::binary) << "{}";
  auto read_after_interruption = [&] {
    WatchInterruptions(InterruptionMode::kCutShort);
    std::raise(SIGTERM);
    FileContents contents = ReadWholeFile(path.c_str());
    std::exit(contents.interrupted() ? 3 : 4);
  };
  EXPECT_EXIT(read_after_interruption(), ::testing::ExitedWithCode(3), "");
#endif
}

}  // namespace
}  // namespace anmelden
