// The few calls that differ between operating systems. Everything else in
// the tool is portable C++ and libcurl.
#ifndef ANMELDEN_PLATFORM_PLATFORM_H_
#define ANMELDEN_PLATFORM_PLATFORM_H_

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace anmelden {

// Readable zero bytes kept after the end of a file read by ReadWholeFile, so
// that a scanner may look a little past the last byte.
inline constexpr std::size_t kFilePadding = 64;

struct FileContents {
  std::unique_ptr<char[]> data;  // size + kFilePadding bytes, the padding zeroed
  std::size_t size = 0;
  std::string error;  // "open <path>: <reason>" or "read <path>: <reason>"
  // An interruption (see WatchInterruptions) ended the open or the read;
  // `error` then holds the system's words for it.
  bool interrupted = false;
};

// Opens `path` read-only, reads it to its end and closes it again. Once an
// interruption has come it stops before the next call that may wait, such as
// the open of a pipe without writer; with InterruptionMode::kCutShort an
// interruption ends such a wait too.
FileContents ReadWholeFile(const char* path);

// Asks for large pages behind a big buffer that is about to be filled: on
// machines where each first write to a page is slow, a few large pages fill
// far faster than many small ones. Only a hint; small buffers are left alone.
void AdviseLargePages(void* data, std::size_t size);

// One unbuffered write of the whole text (retried only when partly written);
// a failure, a closed pipe included, is ignored.
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// Makes a write to a closed pipe fail with an error instead of ending the process.
void IgnoreBrokenPipe();

// What the first interruption does to a call that waits, such as the read of
// a pipe or of a file on a slow network file system.
enum class InterruptionMode {
  kCutShort,   // ends the wait at once: for the load, before anything is sent
  kLetFinish,  // lets the call go on: for the registration in flight
};

// Catches the signals that interrupt a run (SIGINT, SIGTERM, SIGHUP; Ctrl+C
// and Ctrl+Break on a console): the first is remembered, and a waiting call
// is cut short by it or goes on as `mode` says; a second one ends the process
// at once. A later call changes the mode.
void WatchInterruptions(InterruptionMode mode);

// The name of the first interruption ("SIGTERM"), or null while none came.
const char* Interruption();

// The operating system's text for an error number (errno; on Windows a Win32
// or Winsock error code), with its first letter in lower case ("no such file
// or directory").
std::string ErrorText(int error_number);

// The error number of a refused connection, as the HTTP library reports it.
#ifdef _WIN32
inline constexpr int kConnectionRefused = 10061;  // WSAECONNREFUSED
#else
inline constexpr int kConnectionRefused = ECONNREFUSED;
#endif

// Sockets of the HTTP client, opened and closed here so that the client can
// keep track of its idle connections. On Windows the int holds a SOCKET,
// whose significant bits the system keeps within 32.
int OpenSocket(int family, int type, int protocol);
void CloseSocket(int socket);

// What waits unread on an idle connection. `bytes` holds up to `limit` of
// them, left in place for whoever reads next (none once the peer has ended
// the connection); `error` is the receive error's text, if any.
struct PendingInput {
  std::string bytes;
  std::string error;
};
PendingInput PeekPendingInput(int socket, std::size_t limit);

// Whether a socket's connection to its peer stands.
bool IsConnected(int socket);

// Ends both directions of a connection, so that its owner finds it dead.
void ShutdownSocket(int socket);

// Local date and time as "YYYY/MM/DD HH:MM:SS".
std::string LocalDateTime();

// The ASCII form of a host name written in UTF-8: "xn--..." labels by
// IDNA2008 without the transitional mappings (a sharp s stays one); none
// where the name cannot be converted.
std::optional<std::string> AsciiHostName(std::string_view host);

}  // namespace anmelden

#endif  // ANMELDEN_PLATFORM_PLATFORM_H_
