// What all registrations of a run share: the endpoint and its credentials,
// and the HTTP client with its connection pool.
#ifndef ANMELDEN_REGISTRATION_REGISTRATION_CLIENT_H_
#define ANMELDEN_REGISTRATION_REGISTRATION_CLIENT_H_

#include <memory>
#include <string>

#include "http/http_client.h"
#include "net/url.h"

namespace anmelden {

class RegistrationClient {
 public:
  // Reads the settings and the proxy variables of the process; a missing
  // or unusable setting ends the run with the fatal report.
  RegistrationClient();
  RegistrationClient(const RegistrationClient&) = delete;
  RegistrationClient& operator=(const RegistrationClient&) = delete;

  const Url& endpoint() const { return endpoint_; }
  // The Authorization value of the service's credentials.
  const std::string& authorization() const { return authorization_; }
  HttpClient& http() { return *http_; }
  // Where a registration's form is encoded, kept to save an allocation each.
  std::string& form_buffer() { return form_buffer_; }

  // Ends the run's registrations: reports what servers sent on idle
  // connections since the last one.
  void Finish() { http_->CheckIdleConnections(); }

 private:
  Url endpoint_;
  std::string authorization_;
  std::unique_ptr<HttpClient> http_;
  std::string form_buffer_;
};

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_REGISTRATION_CLIENT_H_
