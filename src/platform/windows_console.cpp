// The standard streams of the Windows build: those the process was started
// without set to the null device, and the writes of standard output and
// error, as UTF-16 to a console and as bytes to a file or pipe.

#include <windows.h>

#include <algorithm>
#include <optional>

#include "internal/cancellable_by_interruption.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

// A console gets the text as UTF-16, so that names outside ASCII show
// whatever its code page; piece by piece through a buffer of its own, so that
// the report of a run out of memory needs none.
void WriteToConsole(HANDLE console, std::string_view text) {
  constexpr std::size_t kPiece = 1024;
  wchar_t wide[kPiece];
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), kPiece);
    // Never a character cut in two: back off over continuation bytes.
    while (size < text.size() && size > 1 &&
           (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
      --size;
    }
    int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), wide,
                                      static_cast<int>(kPiece));
    text.remove_prefix(size);
    std::wstring_view rest(wide, units > 0 ? static_cast<std::size_t>(units) : 0);
    while (!rest.empty()) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
          written == 0) {
        return;
      }
      rest.remove_prefix(written);
    }
  }
}

// The whole text in one write where the handle takes it. `cancellable`: the
// first interruption ends a wait of the write whatever the mode (see
// WriteStandardOutput).
void WriteAll(DWORD which, std::string_view text, bool cancellable) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode)) {
    WriteToConsole(handle, text);
    return;
  }
  // Only a pipe makes a write wait for a reader.
  std::optional<CancellableByInterruption> cancel;
  if (cancellable && type == FILE_TYPE_PIPE) cancel.emplace(Cancel::kWhateverTheMode);
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace

Status OpenMissingStandardStreams() {
  // The tool writes through these handles alone, never through the C
  // runtime's descriptors, which no socket ever becomes. A handle the process
  // was started without, or one that was closed (its value may come back as a
  // socket's), is set to the null device, open for the whole run.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      ::SetLastError(NO_ERROR);
      if (::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR) continue;
    }
    HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) {
      return Failure{"open NUL: " + ErrorText(static_cast<int>(::GetLastError()))};
    }
    ::SetStdHandle(which, null);
  }
  return {};
}

void WriteStandardOutput(std::string_view text) { WriteAll(STD_OUTPUT_HANDLE, text, true); }

void WriteStandardError(std::string_view text) { WriteAll(STD_ERROR_HANDLE, text, false); }

// A write to a closed pipe fails with an error here anyway.
void IgnoreBrokenPipe() {}

}  // namespace anmelden
