// The status code of an answer's status line, as the server wrote it and as
// the HTTP library reads it.
#ifndef ANMELDEN_HTTP_STATUS_LINE_H_
#define ANMELDEN_HTTP_STATUS_LINE_H_

#include <optional>
#include <string_view>

#include "http/libcurl_generation.h"

namespace anmelden {

// The status code of `line`, an answer's first line without its line end,
// given `library_status`, the code that `library` read from the same line
// (CURLINFO_RESPONSE_CODE in the header callback).
//
// The line holds a version that begins with "HTTP/" in any case, one or more
// blanks (space or tab), three digits, then its end or a blank. The code is
// taken only where the library read the same number, and so frames the
// answer by it, with one exception: each libcurl reads the lines that its
// strict reading does not take, written so, as 200 whatever they hold.
// libcurl 7.88 reads so every line that does not begin with "HTTP/" and a
// digit ("http/1.1 500"); libcurl 8 every line that does not begin with
// "HTTP/", and one of "HTTP/2" or "HTTP/3" that is not followed by one
// blank, three digits and a blank ("HTTP/2 007"; it refuses a line of
// "HTTP/1" that it does not take, and every other version, before the tool
// sees it). There the three digits are taken unless they are a code that
// the library, reading 200, would frame otherwise: 1xx (it would take what
// follows as this answer's body), 204 and 304 (it would wait for a body).
//
// No value: the line is malformed, or the tool cannot be sure of its code.
[[nodiscard]] std::optional<int> StatusCodeOf(std::string_view line, long library_status,
                                              LibcurlGeneration library);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_STATUS_LINE_H_
