// ReadWholeFile for every system, over the file calls of internal/file_calls.h:
// the buffer grown until the file ends, the zero padding after its bytes, and
// a look for an interruption before each call that may wait.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "internal/file_calls.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

using file_calls::CutShort;

// The first buffer where the system tells no size, or a small one: a page.
constexpr std::size_t kFirstCapacity = 4096;

// The buffer for `capacity` bytes and the padding, on large pages where the
// system gives them.
std::unique_ptr<char[]> Buffer(std::size_t capacity) {
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity + kFilePadding);
  AdviseLargePages(buffer.get(), capacity + kFilePadding);
  return buffer;
}

// The interruption is looked for before each call that may wait, so that one
// that came between two calls ends the read as one that cuts a call short
// does. A call cut short by anything else is made again. CutShort comes back
// only once an interruption has come.
file_calls::Opened Open(const char* path) {
  for (;;) {
    if (Interruption() != nullptr) return CutShort{};
    file_calls::Opened opened = file_calls::OpenReadOnly(path);
    if (!std::holds_alternative<CutShort>(opened)) return opened;
  }
}

file_calls::ReadCount Read(const file_calls::ReadOnlyFile& file, char* into, std::size_t room) {
  for (;;) {
    if (Interruption() != nullptr) return CutShort{};
    file_calls::ReadCount got = file_calls::ReadSome(file, into, room);
    if (!std::holds_alternative<CutShort>(got)) return got;
  }
}

}  // namespace

FileContents ReadWholeFile(const char* path) {
  auto failed = [path](const char* step, const std::string& reason) {
    return Failure{std::string(step) + " " + path + ": " + reason};
  };
  file_calls::Opened opened = Open(path);
  if (std::holds_alternative<CutShort>(opened)) return ReadInterrupted{};
  if (const auto* error = std::get_if<file_calls::SystemError>(&opened)) {
    return failed("open", ErrorText(error->number));
  }
  // Named as POSIX systems name it, where the open succeeds and the read fails.
  if (std::holds_alternative<file_calls::IsDirectory>(opened)) {
    return failed("read", "is a directory");
  }
  const file_calls::ReadOnlyFile& file = std::get<file_calls::ReadOnlyFile>(opened);
  // The size is only a first guess at the buffer: the file is read to its
  // end, whatever it has grown or shrunk to meanwhile. The byte more lets the
  // end show without a second buffer.
  std::size_t capacity = std::max(file_calls::SizeHint(file) + 1, kFirstCapacity);
  std::unique_ptr<char[]> buffer = Buffer(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      std::size_t grown = capacity * 2;
      std::unique_ptr<char[]> bigger = Buffer(grown);
      std::memcpy(bigger.get(), buffer.get(), size);
      buffer = std::move(bigger);
      capacity = grown;
    }
    file_calls::ReadCount got = Read(file, buffer.get() + size, capacity - size);
    if (std::holds_alternative<CutShort>(got)) return ReadInterrupted{};
    if (const auto* error = std::get_if<file_calls::SystemError>(&got)) {
      return failed("read", ErrorText(error->number));
    }
    std::size_t count = std::get<std::size_t>(got);
    if (count == 0) break;
    size += count;
  }
  std::memset(buffer.get() + size, 0, kFilePadding);
  return FileBytes{std::move(buffer), size};
}

}  // namespace anmelden
