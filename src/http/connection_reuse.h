// Which connection may carry the next request: the tool's rule for
// connections through an HTTP proxy, on top of the library's own (which
// ends a connection whose answer asks for it, with "Connection: close" or
// as HTTP/1.0 without keep-alive).
#ifndef ANMELDEN_HTTP_CONNECTION_REUSE_H_
#define ANMELDEN_HTTP_CONNECTION_REUSE_H_

#include <cstdint>
#include <string_view>

#include "http/route_plan.h"

namespace anmelden {

// Whether a header line is a Connection or Proxy-Connection field whose
// comma-separated list holds the token keep-alive; names and token in any
// case, blanks around the token ignored.
[[nodiscard]] bool SaysKeepAlive(std::string_view line);

// Reads the header lines of a request's answers as they arrive and tells
// whether the last header, which may follow interim (1xx) ones, said
// keep-alive. Fed the lines up to the final header's end, not the trailers.
class KeepAliveReader {
 public:
  // One header line, its line end included or not.
  void OnHeaderLine(std::string_view line);

  bool said() const { return said_; }

 private:
  bool in_header_ = false;  // between a status line and its empty line
  bool said_ = false;
};

// How much of a request's final answer header arrived, and whether it said
// keep-alive.
enum class FinalHeader : std::uint8_t {
  kNotComplete,  // the answer broke off before its final header's end
  kWithoutKeepAlive,
  kWithKeepAlive,
};

// Whether the connection that carried a request's final answer may carry
// the next request of the run. An HTTP proxy that takes the request itself
// (no tunnel) keeps a connection only when its answer says so: one that
// closes after every answer without a word, as tinyproxy does, cannot be
// told from one that keeps it until its close arrives, and a POST written
// onto a connection the proxy is closing is lost, for it is never sent
// again. A connection straight to the server, or a tunnel through a proxy,
// stays by the library's rule: HTTP/1.1 keeps it unless the answer says
// otherwise.
[[nodiscard]] bool KeepsConnection(Hop hop, FinalHeader header);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_CONNECTION_REUSE_H_
