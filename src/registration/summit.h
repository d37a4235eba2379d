#ifndef ANMELDEN_REGISTRATION_SUMMIT_H_
#define ANMELDEN_REGISTRATION_SUMMIT_H_

#include "customers/kunde.h"

namespace anmelden {

// Registers one customer with the registration service and returns the
// status code of the final answer, whatever it is. A failure to obtain one
// ends the run with the fatal report. The first call reads the settings; all
// calls share one connection pool.
int Summit(Kunde kunde);

// Ends the run's registrations: reports what servers sent on idle connections.
void FinishRegistrations();

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_SUMMIT_H_
