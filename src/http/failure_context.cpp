/*
 * Joins the proxy's display text, passed through Quote, and the caller's unchanged cause into one
 * string.
 */
#include "http/failure_context.h"

#include "net/proxy_url.h"
#include "quote.h"

namespace anmelden {

std::string ProxyFailure(const Proxy& proxy, std::string_view cause) {
  std::string failure = "proxy " + Quote(proxy.display) + ": ";
  failure.append(cause);
  return failure;
}

}  // namespace anmelden
