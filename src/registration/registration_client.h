// What all registrations of a run share: the endpoint and its credentials,
// and the sender of requests with its connection pool.
#ifndef ANMELDEN_REGISTRATION_REGISTRATION_CLIENT_H_
#define ANMELDEN_REGISTRATION_REGISTRATION_CLIENT_H_

#include <memory>
#include <string>

#include "http/request_sender.h"
#include "net/url.h"

namespace anmelden {

class RegistrationClient {
 public:
  // The run's client: the HTTP client over the proxy variables of the
  // process, the endpoint and credentials of its settings. A missing or
  // unusable setting, or a trust store that cannot work, ends the run with
  // the fatal report.
  [[nodiscard]] static RegistrationClient FromProcess();

  // `authorization`: the Authorization value of the service's credentials.
  RegistrationClient(Url endpoint, std::string authorization,
                     std::unique_ptr<RequestSender> sender);

  const Url& endpoint() const { return endpoint_; }
  const std::string& authorization() const { return authorization_; }
  RequestSender& sender() { return *sender_; }
  // Where a registration's form is encoded, kept to save an allocation each.
  std::string& form_buffer() { return form_buffer_; }

  // Ends the run's registrations: reports what servers sent on idle
  // connections since the last one.
  void Finish() { sender_->CheckIdleConnections(); }

 private:
  Url endpoint_;
  std::string authorization_;
  std::unique_ptr<RequestSender> sender_;
  std::string form_buffer_;
};

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_REGISTRATION_CLIENT_H_
