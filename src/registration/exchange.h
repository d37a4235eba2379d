#ifndef ANMELDEN_REGISTRATION_EXCHANGE_H_
#define ANMELDEN_REGISTRATION_EXCHANGE_H_

#include <memory>
#include <string>
#include <string_view>

#include "registration/url.h"

namespace anmelden {

// One request of a registration, as it goes on the wire.
struct HttpRequest {
  const Url* url = nullptr;
  bool post = true;                // POST with the body, else GET without body
  std::string_view body;           // sent with Content-Length, also when empty
  std::string_view authorization;  // the Authorization value, empty for none
  std::string_view referer;        // the Referer value, empty for none
};

// What a registration uses of an answer.
struct HttpAnswer {
  int status = 0;
  std::string location;  // the first Location field, empty where none
};

// The HTTP client of a run: one handle whose connection pool all
// registrations share. It writes the header fields itself, in the order the
// registration service is known to get them, and never follows redirects.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and waits for the final answer's status line and
  // header. On failure returns false with the cause in `cause`.
  bool Send(const HttpRequest& request, HttpAnswer& answer, std::string& cause);

 private:
  class Transfer;
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string user_agent_field_;
  std::string error_buffer_;
};

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_EXCHANGE_H_
