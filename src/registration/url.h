#ifndef ANMELDEN_REGISTRATION_URL_H_
#define ANMELDEN_REGISTRATION_URL_H_

#include <string>
#include <string_view>

struct Curl_URL;

namespace anmelden {

// An absolute URL taken apart once, with everything a request needs from it.
class Url {
 public:
  // Parses an absolute URL; on failure `error` holds the parser's reason.
  static Url Parse(std::string_view text, std::string& error);

  // Resolves `reference` (absolute or relative) against this URL.
  Url Resolve(std::string_view reference, std::string& error) const;

  // The URL as text, user information included.
  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  // The host in its ASCII form, an IPv6 address without brackets.
  const std::string& hostname() const { return hostname_; }
  int port() const { return port_; }  // the written port, else the scheme's
  // The host exactly as the text writes it ("127.1" stays so), for the
  // choice of a proxy, which looks up nothing.
  const std::string& written_host() const { return written_host_; }
  // The value of the Host field: the host, and the port only where written.
  const std::string& host_field() const { return host_field_; }
  // Path and query, as they stand in the request line.
  const std::string& target() const { return target_; }
  bool has_user_info() const { return has_user_info_; }
  const std::string& user() const { return user_; }          // decoded
  const std::string& password() const { return password_; }  // decoded
  // Without user information or fragment: what the library connects to.
  const std::string& for_library() const { return for_library_; }
  // Without user information: the text of a Referer field.
  const std::string& without_user_info() const { return without_user_info_; }

 private:
  static Url FromHandle(Curl_URL* handle, std::string text);

  std::string text_;
  std::string scheme_;
  std::string hostname_;
  std::string written_host_;
  int port_ = 0;
  std::string host_field_;
  std::string target_;
  bool has_user_info_ = false;
  std::string user_;
  std::string password_;
  std::string for_library_;
  std::string without_user_info_;
};

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_URL_H_
