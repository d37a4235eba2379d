// The operating system's file calls under ReadWholeFile (read_whole_file.cpp),
// made by posix.cpp or windows_files.cpp; shared by the files of
// src/platform/ and by no other layer.
#ifndef ANMELDEN_PLATFORM_INTERNAL_FILE_CALLS_H_
#define ANMELDEN_PLATFORM_INTERNAL_FILE_CALLS_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

namespace anmelden::file_calls {

// A call that failed, by the system's error number (errno; a Win32 error code
// on Windows), whose words ErrorText gives.
struct SystemError {
  int number;
};

// A call that a signal cut short, or that the console handler cancelled for
// an interruption: to be made again unless an interruption has come.
struct CutShort {};

// A directory, which Windows will not open as a file; a POSIX system opens
// it and fails its first read instead.
struct IsDirectory {};

// A file opened for reading, closed when this goes.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
  ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
  ~ReadOnlyFile();

  // A file descriptor, or a HANDLE on Windows.
  std::intptr_t handle() const { return handle_; }

 private:
  // Neither system's file: no descriptor is -1, and INVALID_HANDLE_VALUE is.
  static constexpr std::intptr_t kNone = -1;

  std::intptr_t handle_;
};

// Opens `path` read-only.
using Opened = std::variant<ReadOnlyFile, SystemError, CutShort, IsDirectory>;
[[nodiscard]] Opened OpenReadOnly(const char* path);

// The file's size where the system tells it, else 0: only a first guess.
[[nodiscard]] std::size_t SizeHint(const ReadOnlyFile& file);

// Reads up to `room` bytes into `into`: how many came, 0 at the end.
using ReadCount = std::variant<std::size_t, SystemError, CutShort>;
[[nodiscard]] ReadCount ReadSome(const ReadOnlyFile& file, char* into, std::size_t room);

}  // namespace anmelden::file_calls

#endif  // ANMELDEN_PLATFORM_INTERNAL_FILE_CALLS_H_
