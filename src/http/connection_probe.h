// What a transfer asks about the connection it runs on, which the library
// names by its ports while it runs: the bytes the peer took, and whether it
// speaks HTTP/2.
#ifndef ANMELDEN_HTTP_CONNECTION_PROBE_H_
#define ANMELDEN_HTTP_CONNECTION_PROBE_H_

#include <curl/curl.h>

#include <optional>

#include "http/connection_watch.h"

namespace anmelden {

// The bytes the peer has acknowledged on the connection the transfer on
// `curl` runs on, where the system tells (CURLINFO_ACTIVESOCKET tells only
// once the transfer is done; its ports tell while it runs).
[[nodiscard]] std::optional<long long> BytesAcknowledgedOn(CURL* curl,
                                                           const ConnectionWatch& watch);

// Tells `watch` where the connection the transfer went on speaks HTTP/2: it
// leaves those to the library, which reads their frames (a GOAWAY, a PING)
// itself.
void TellWatchOfHttp2(CURL* curl, ConnectionWatch& watch);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_CONNECTION_PROBE_H_
