#ifndef ANMELDEN_REGISTRATION_TRANSPORT_H_
#define ANMELDEN_REGISTRATION_TRANSPORT_H_

#include <curl/curl.h>

namespace anmelden {

// Sets what holds for every request of the run on the client's handle: the
// connection pool, time limits, TLS verification against the system's trust
// store, no cookies, no decoding of bodies, no redirects, no proxy of the
// library's own choosing.
CURLcode ApplyTransportDefaults(CURL* curl);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_TRANSPORT_H_
