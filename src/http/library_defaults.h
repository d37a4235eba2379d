// The options that hold for every request of the run on the client's handle.
#ifndef ANMELDEN_HTTP_LIBRARY_DEFAULTS_H_
#define ANMELDEN_HTTP_LIBRARY_DEFAULTS_H_

#include <curl/curl.h>

namespace anmelden {

// Sets what holds for every request of the run on the client's handle: the
// connection pool, time limits, TLS verification against the system's trust
// store, no cookies, no decoding of bodies, no redirects, no proxy of the
// library's own choosing.
[[nodiscard]] CURLcode ApplyLibraryDefaults(CURL* curl);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_LIBRARY_DEFAULTS_H_
