// The few calls that differ between operating systems. Everything else in
// the tool is portable C++ and libcurl.
#ifndef ANMELDEN_PLATFORM_PLATFORM_H_
#define ANMELDEN_PLATFORM_PLATFORM_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "result.h"

namespace anmelden {

// Readable zero bytes kept after the end of a file read by ReadWholeFile, so
// that a scanner may look a little past the last byte.
inline constexpr std::size_t kFilePadding = 64;

// A whole file's bytes, as ReadWholeFile hands them over.
struct FileBytes {
  std::unique_ptr<char[]> data;  // size + kFilePadding bytes, the padding zeroed
  std::size_t size = 0;
};

// An interruption (see WatchInterruptions) ended the open or the read. Given
// only once Interruption() names it, so that EndIfInterrupted ends the run.
struct ReadInterrupted {};

// What ReadWholeFile gives, whole either way: the file's bytes; or the
// Failure "open <path>: <reason>" or "read <path>: <reason>"; or the
// interruption, which is no failure of the file and is reported as such.
class [[nodiscard]] FileContents {
 public:
  FileContents(FileBytes bytes) : state_(std::move(bytes)) {}         // NOLINT: implicit
  FileContents(Failure failure) : state_(std::move(failure)) {}       // NOLINT: implicit
  FileContents(ReadInterrupted interrupted) : state_(interrupted) {}  // NOLINT: implicit

  bool ok() const { return std::holds_alternative<FileBytes>(state_); }
  bool interrupted() const { return std::holds_alternative<ReadInterrupted>(state_); }

  // The bytes; only where ok().
  FileBytes& value() & { return std::get<FileBytes>(state_); }
  FileBytes&& value() && { return std::get<FileBytes>(std::move(state_)); }

  // The failure's text; only where neither ok() nor interrupted().
  const std::string& failure() const { return std::get<Failure>(state_).text; }

 private:
  std::variant<FileBytes, Failure, ReadInterrupted> state_;
};

// Opens `path` read-only, reads it to its end and closes it again. Once an
// interruption has come it stops before the next call that may wait, such as
// the open of a pipe without writer; with InterruptionMode::kCutShort an
// interruption ends such a wait too.
[[nodiscard]] FileContents ReadWholeFile(const char* path);

// Asks for large pages behind a big buffer that is about to be filled: on
// machines where each first write to a page is slow, a few large pages fill
// far faster than many small ones. Only a hint; small buffers are left alone.
void AdviseLargePages(void* data, std::size_t size);

// Opens each of standard input, output and error that the process was
// started without on the null device (/dev/null, NUL), so that no file or
// socket opened later takes its place and receives what is meant for the
// console. The first call of a run; the Failure "open /dev/null: <reason>"
// where the null device cannot be opened.
[[nodiscard]] Status OpenMissingStandardStreams();

// One unbuffered write of the whole text (retried only when partly written);
// a failure, a closed pipe included, is ignored. Where standard output has no
// room, as a pipe that nobody reads, the first interruption ends the wait
// whatever the InterruptionMode, and the text that was still to be written is
// dropped: none of a line short enough to go into a pipe at once.
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// Makes a write to a closed pipe fail with an error instead of ending the process.
void IgnoreBrokenPipe();

// What the first interruption does to a call that waits, such as the read of
// a pipe or of a file on a slow network file system.
enum class InterruptionMode : std::uint8_t {
  kCutShort,   // ends the wait at once: for the load, before anything is sent
  kLetFinish,  // lets the call go on: for the registration in flight
};

// Catches the signals that interrupt a run (SIGINT, SIGTERM, SIGHUP; Ctrl+C
// and Ctrl+Break on a console): the first is remembered, and a waiting call
// is cut short by it or goes on as `mode` says; a second one ends the process
// at once. A later call changes the mode.
void WatchInterruptions(InterruptionMode mode);

// The name of the first interruption ("SIGTERM"), or null while none came.
[[nodiscard]] const char* Interruption();

// The operating system's text for an error number (errno; on Windows a Win32
// or Winsock error code), with its first letter in lower case ("no such file
// or directory").
[[nodiscard]] std::string ErrorText(int error_number);

// The error numbers of a refused connection, of one the peer reset, and of
// a write onto one the peer has closed, as the HTTP library reports them.
#ifdef _WIN32
inline constexpr int kConnectionRefused = 10061;  // WSAECONNREFUSED
inline constexpr int kConnectionReset = 10054;    // WSAECONNRESET
inline constexpr int kConnectionAborted = 10053;  // WSAECONNABORTED
#else
inline constexpr int kConnectionRefused = ECONNREFUSED;
inline constexpr int kConnectionReset = ECONNRESET;
inline constexpr int kConnectionAborted = EPIPE;
#endif

// Sockets of the HTTP client, opened and closed here so that the client can
// keep track of its idle connections. On Windows the int holds a SOCKET,
// whose significant bits the system keeps within 32.
struct OpenedSocket {
  int socket = -1;  // -1 where the system opened none
  int error = 0;    // then the system's error number (see ErrorText)
};
[[nodiscard]] OpenedSocket OpenSocket(int family, int type, int protocol);
void CloseSocket(int socket);

// What waits unread on an idle connection. `bytes` holds up to `limit` of
// them, left in place for whoever reads next (none once the peer has ended
// the connection); `error` is the receive error's text, if any.
struct PendingInput {
  std::string bytes;
  std::string error;
};
[[nodiscard]] PendingInput PeekPendingInput(int socket, std::size_t limit);

// The bytes written to a TCP connection that its peer has acknowledged,
// where the system tells (Linux); none elsewhere.
[[nodiscard]] std::optional<std::uint64_t> BytesAcknowledged(int socket);

// The local and the peer's port of a connected socket; none where the
// system cannot tell.
struct SocketPorts {
  int local = 0;
  int peer = 0;
};
[[nodiscard]] std::optional<SocketPorts> PortsOf(int socket);

// Whether a socket's connection to its peer stands.
[[nodiscard]] bool IsConnected(int socket);

// Ends both directions of a connection, so that its owner finds it dead.
void ShutdownSocket(int socket);

// Local date and time as "YYYY/MM/DD HH:MM:SS".
[[nodiscard]] std::string LocalDateTime();

// The ASCII form of a host name written in UTF-8: "xn--..." labels by
// IDNA2008 without the transitional mappings (a sharp s stays one); none
// where the name cannot be converted.
[[nodiscard]] std::optional<std::string> AsciiHostName(std::string_view host);

}  // namespace anmelden

#endif  // ANMELDEN_PLATFORM_PLATFORM_H_
