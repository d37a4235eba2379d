// Summit: registers one customer with the registration service.
#ifndef ANMELDEN_REGISTRATION_SUMMIT_H_
#define ANMELDEN_REGISTRATION_SUMMIT_H_

#include "customers/kunde.h"
#include "registration/registration_client.h"

namespace anmelden {

// Sends the customer's form to the endpoint, follows redirects, and returns
// the status code of the final answer, whatever it is. A failure to obtain
// one ends the run with the fatal report.
int Summit(RegistrationClient& client, Kunde kunde);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_SUMMIT_H_
