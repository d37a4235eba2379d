// Summit: registers one customer with the registration service.
#ifndef ANMELDEN_REGISTRATION_SUMMIT_H_
#define ANMELDEN_REGISTRATION_SUMMIT_H_

#include <cstddef>
#include <string_view>

#include "customers/kunde.h"
#include "fatal.h"
#include "http/request_sender.h"
#include "net/url.h"
#include "registration/registration_client.h"
#include "result.h"

namespace anmelden {

// Which customer of the list a registration is: the trace of its fatal
// report says "customer 3 of 40".
struct CustomerNumber {
  std::size_t number;  // from 1
  std::size_t of;
};

// Writes "customer 3 of 40" to a trace line: the one wording of a customer's
// place in the list, for Summit's line and for the run's.
void AppendCustomer(TraceLine& line, CustomerNumber number);

// Sends the customer's form to the endpoint, follows redirects, and returns
// the status code of the final answer, whatever it is. A failure to obtain
// one ends the run with the fatal report.
[[nodiscard]] int Summit(RegistrationClient& client, Kunde kunde, CustomerNumber number);

// What Summit does once the form is encoded: POSTs `body` with
// `authorization` to `endpoint` and follows the redirects, each request
// with the credentials and Referer its hop allows. The status code of the
// final answer, or the fatal report's text: "Post \"URL\": cause".
[[nodiscard]] Result<int> SendFollowingRedirects(const Url& endpoint,
                                                 std::string_view authorization,
                                                 std::string_view body, RequestSender& sender);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_SUMMIT_H_
