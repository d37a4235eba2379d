#ifndef ANMELDEN_REGISTRATION_TRANSPORT_H_
#define ANMELDEN_REGISTRATION_TRANSPORT_H_

#include <curl/curl.h>

#include <chrono>

namespace anmelden {

// Limits of the client's connections.
inline constexpr std::chrono::seconds kConnectLimit{30};  // name lookup included
inline constexpr std::chrono::seconds kTlsHandshakeLimit{10};
// An answer that has not progressed this long fails the registration.
inline constexpr std::chrono::minutes kStallLimit{5};
// Once the final header is in, a body that stalls this long is dropped.
inline constexpr std::chrono::seconds kBodyStallLimit{2};

// Sets what holds for every request of the run on the client's handle: the
// connection pool, time limits, TLS verification against the system's trust
// store, no cookies, no decoding of bodies, no redirects, no proxy of the
// library's own choosing.
CURLcode ApplyTransportDefaults(CURL* curl);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_TRANSPORT_H_
