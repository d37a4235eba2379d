// What libcurl tells of a failed transfer, asked once it has returned: the
// library's half of the context that a failure's cause is worded from.
#ifndef ANMELDEN_HTTP_LIBRARY_REPORT_H_
#define ANMELDEN_HTTP_LIBRARY_REPORT_H_

#include <curl/curl.h>

#include "http/failure_cause.h"

namespace anmelden {

// Fills in what libcurl tells of a transfer on `curl` that failed with
// `code`: the system's error, the proxy's answer to CONNECT and whether its
// connection stood and how a SOCKS5 handshake failed (where `proxy` is set),
// the codes and sizes it read, what the certificate check refused, and its
// message (`error_buffer`, else its text for the code).
void AskLibraryAboutFailure(CURL* curl, CURLcode code, const char* error_buffer,
                            FailureContext& context);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_LIBRARY_REPORT_H_
