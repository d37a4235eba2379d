// A proxy variable's value read as a proxy URL.
#ifndef ANMELDEN_NET_PROXY_URL_H_
#define ANMELDEN_NET_PROXY_URL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace anmelden {

enum class ProxyKind : std::uint8_t { kHttp, kHttps, kSocks5 };

// A proxy as a proxy variable names it.
struct Proxy {
  ProxyKind kind = ProxyKind::kHttp;
  std::string host;  // as written; an IPv6 address without brackets
  int port = 0;      // as written, else 80, 443 or 1080 by kind
  // The URL has "user@" or "user:password@". Only then does the proxy get
  // credentials (Proxy-Authorization, or the SOCKS5 login).
  bool has_user_info = false;
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded; empty where none is given
  // scheme://user:***@host:port, as much of it as was written: for messages.
  std::string display;
  // scheme://host:port without user information, for the HTTP library. A
  // socks5 proxy is named "socks5h", so that the proxy resolves the target's
  // name and receives it as written.
  std::string for_library;
};

// Reads the value of a proxy variable: scheme://[user[:password]@]host[:port]
// followed by anything from "/", "?" or "#" on, which is ignored. A value
// without a scheme, or with one other than http, https and socks5 (in any
// case), is read as "http://" followed by the value. The user information
// may use percent escapes; the host is a name or an IPv6 address in brackets
// and takes no escapes; the port is 0-65535.
// A failure says why the value does not parse, in the words of the authority
// parser where the fault lies in the authority; it never quotes the value.
[[nodiscard]] Result<Proxy> ParseProxyUrl(std::string_view value);

}  // namespace anmelden

#endif  // ANMELDEN_NET_PROXY_URL_H_
