// The file calls under ReadWholeFile for the Windows build (see
// internal/file_calls.h): the open, the size and the reads, each cancelled
// by the first interruption where the mode cuts waits short.

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "internal/cancellable_by_interruption.h"
#include "internal/file_calls.h"
#include "internal/wide_text.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

bool NamesDirectory(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

namespace file_calls {

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// A call cancelled by the console handler for an interruption (see
// CutTheWaitShort) is cut short; one cancelled otherwise has failed.
Opened OpenReadOnly(const char* path) {
  const CancellableByInterruption cancellable(Cancel::kByMode);
  std::wstring wide_path = Wide(path);
  HANDLE file = ::CreateFileW(wide_path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file != INVALID_HANDLE_VALUE) return ReadOnlyFile(reinterpret_cast<std::intptr_t>(file));
  DWORD error = ::GetLastError();
  if (error == ERROR_OPERATION_ABORTED && Interruption() != nullptr) return CutShort{};
  if (error == ERROR_ACCESS_DENIED && NamesDirectory(wide_path)) return IsDirectory{};
  return SystemError{static_cast<int>(error)};
}

std::size_t SizeHint(const ReadOnlyFile& file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(file.handle()), &size) || size.QuadPart <= 0) {
    return 0;
  }
  return static_cast<std::size_t>(size.QuadPart);
}

ReadCount ReadSome(const ReadOnlyFile& file, char* into, std::size_t room) {
  const CancellableByInterruption cancellable(Cancel::kByMode);
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
  DWORD got = 0;
  if (::ReadFile(reinterpret_cast<HANDLE>(file.handle()), into, chunk, &got, nullptr)) return got;
  DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE) return std::size_t{0};  // the end of a pipe's input
  if (error == ERROR_OPERATION_ABORTED && Interruption() != nullptr) return CutShort{};
  return SystemError{static_cast<int>(error)};
}

}  // namespace file_calls

}  // namespace anmelden
