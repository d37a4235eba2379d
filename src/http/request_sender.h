// What a registration needs of the HTTP layer: one request sent, one result
// back, and a look at the idle connections between registrations. The HTTP
// client is the real one; tests put a scripted one in its place.
#ifndef ANMELDEN_HTTP_REQUEST_SENDER_H_
#define ANMELDEN_HTTP_REQUEST_SENDER_H_

#include "http/http_request.h"

namespace anmelden {

class RequestSender {
 public:
  virtual ~RequestSender() = default;

  // Sends `request` and waits for its final answer, or the cause why there
  // is none.
  [[nodiscard]] virtual Result<HttpAnswer> Send(const HttpRequest& request) = 0;

  // Reports and ends idle connections on which a server sent something.
  virtual void CheckIdleConnections() = 0;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_REQUEST_SENDER_H_
