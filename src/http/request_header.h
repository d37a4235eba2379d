// The header fields of a registration request and of a CONNECT, in the
// order they go on the wire.
#ifndef ANMELDEN_HTTP_REQUEST_HEADER_H_
#define ANMELDEN_HTTP_REQUEST_HEADER_H_

#include <string>
#include <string_view>
#include <vector>

#include "http/http_request.h"

namespace anmelden {

// The header fields of `request` in the order they go out: Host,
// User-Agent, Content-Length, the request's own fields sorted by name, then
// Accept-Encoding, and Proxy-Authorization where a proxy in between wants
// one (`proxy_authorization`, empty for none). Then entries without a value,
// which keep the library from adding fields of its own and are not sent.
std::vector<std::string> RequestFields(const HttpRequest& request,
                                       std::string_view proxy_authorization);

// The header fields of the CONNECT request that opens a tunnel through an
// HTTP proxy, after the library's own Host field.
std::vector<std::string> TunnelFields(std::string_view proxy_authorization);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_REQUEST_HEADER_H_
