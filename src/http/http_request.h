// One request of a registration as the HTTP client sends it, and what the
// redirect loop uses of its final answer. A request comes to a
// Result<HttpAnswer>: the answer, or why there is none.
#ifndef ANMELDEN_HTTP_HTTP_REQUEST_H_
#define ANMELDEN_HTTP_HTTP_REQUEST_H_

#include <string>
#include <string_view>

#include "net/url.h"
#include "result.h"

namespace anmelden {

struct HttpRequest {
  const Url* url = nullptr;
  bool post = true;                // POST with the body, else GET without body
  std::string_view body;           // sent with Content-Length, also when empty
  std::string_view authorization;  // the Authorization value, empty for none
  std::string_view referer;        // the Referer value, empty for none
};

// What the redirect loop uses of a final answer.
struct HttpAnswer {
  int status = 0;
  std::string location;  // the first Location field, empty where none
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_HTTP_REQUEST_H_
