// What a connection closed or reset under a request means: one table by the
// peer the request was talking to, the stage it had reached and the fault.
#ifndef ANMELDEN_HTTP_BROKEN_CONNECTION_H_
#define ANMELDEN_HTTP_BROKEN_CONNECTION_H_

#include <optional>
#include <string>

#include "http/failure_context.h"

namespace anmelden {

// The cause where the connection closed or was reset under the request on
// its way through a proxy, or while its body went out; none where the
// failure is another or the table has no say.
[[nodiscard]] std::optional<std::string> BrokenOnTheWay(const FailureContext& context);

// The library wanted to send the written POST again after an HTTP/2 stream
// the server refused, with no error of its own before.
[[nodiscard]] bool RefusedStream(const FailureContext& context);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_BROKEN_CONNECTION_H_
