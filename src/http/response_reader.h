// Reads an answer's status line and header fields as they arrive, and decides
// how much of its body is worth reading.
#ifndef ANMELDEN_HTTP_RESPONSE_READER_H_
#define ANMELDEN_HTTP_RESPONSE_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "http/libcurl_generation.h"

namespace anmelden {

// At most this many interim answers (1xx but 101) are skipped per request.
inline constexpr int kMaxInterimAnswers = 5;
// A final answer's body this small is read and dropped, so that its
// connection can carry the next registration; a longer one closes it.
// Over HTTP/2 one that ends with its stream, without a Content-Length, is
// read as far as this too: stopping short of the stream's end makes the
// library reset the stream, and servers that count a client's resets close
// the connection after about a thousand of them.
inline constexpr long long kDiscardLimit = 16LL * 1024;

// Reads an answer's header line by line and decides how much of its body
// is worth reading. Nothing of the body is kept.
class ResponseReader {
 public:
  enum class Step : std::uint8_t { kGoOn, kStop, kFail };

  // `library` reads the status lines handed over (see StatusCodeOf).
  explicit ResponseReader(LibcurlGeneration library) : library_(library) {}

  // One header line, its line end included or not, and, for a status line,
  // the status code the HTTP library has read (CURLINFO_RESPONSE_CODE): see
  // StatusCodeOf. Other lines ignore it.
  [[nodiscard]] Step OnHeaderLine(std::string_view line, long library_status);
  // A piece of body of `size` bytes.
  [[nodiscard]] Step OnBody(std::size_t size);

  // The answers come on an HTTP/2 stream, whose end ends a body of no given
  // length (as the request went out, not as a server names its version).
  void OverHttp2Stream() { over_http2_ = true; }

  // The next line handed over is an answer's status line.
  bool expects_status_line() const { return answer_starts_; }
  // The final answer's status line and header are complete.
  bool final_header_seen() const { return final_header_seen_; }
  bool status_line_seen() const { return status_line_seen_; }
  int status() const { return status_; }
  // The final answer's Content-Length, or -1 where none is given.
  long long content_length() const { return content_length_; }
  const std::string& location() const { return location_; }
  // The body being read belongs to a redirect that will be followed.
  bool reading_redirect_body() const { return redirect_body_; }
  // The final answer is complete: its header, and the whole body its
  // Content-Length gives (none for 204 and 304).
  bool answer_complete() const;
  // Why OnHeaderLine failed.
  const std::string& failure() const { return failure_; }

 private:
  [[nodiscard]] Step EndOfHeader();

  LibcurlGeneration library_;
  int status_ = 0;
  // The next line is an answer's first: its status line.
  bool answer_starts_ = true;
  bool status_line_seen_ = false;
  int interim_answers_ = 0;
  std::string location_;
  bool has_location_ = false;
  long long content_length_ = -1;
  bool chunked_ = false;
  // The answer came on an HTTP/2 stream, whose end ends its body.
  bool over_http2_ = false;
  bool final_header_seen_ = false;
  long long body_limit_ = 0;
  bool redirect_body_ = false;
  long long body_read_ = 0;
  std::string failure_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_RESPONSE_READER_H_
