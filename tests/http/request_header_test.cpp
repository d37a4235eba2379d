/*
 * Compares the complete header lists built for a request and for a proxy tunnel. Vectors are
 * compared whole, so a field that is moved, added or dropped fails the test. The entries that end
 * in a bare colon tell libcurl to leave out the header it would otherwise add itself.
 */
#include "http/request_header.h"

#include <gtest/gtest.h>

#include "parse_url.h"

#include <string>
#include <vector>

namespace anmelden {
namespace {

TEST(RequestHeaderTest, FieldsGoOutInTheirFixedOrder) {
  const std::string agent = "User-Agent: anmelden/" ANMELDEN_VERSION;
  // The requests hold a pointer to this Url, so it must outlive the table. Its port is part of the
  // expected Host field.
  Url endpoint = ParseUrl("http://registration.test:8080/adduser.php?domain=Anmeldung");
  struct Case {
    const char* name;
    HttpRequest request;
    std::string_view proxy_authorization;
    // Content-Length depends on the POST flag, not on the body: an empty POST sends 0, the GET
    // sends none. Empty credentials or an empty referer drop their field.
    std::vector<std::string> fields;
  } cases[] = {
      {"the first POST",
       {&endpoint, true, "a=b", "Basic dTpw", ""},
       "",
       {"Host: registration.test:8080", agent, "Content-Length: 3", "Authorization: Basic dTpw",
        "Content-Type: application/x-www-form-urlencoded", "Accept-Encoding: gzip",
        "Accept:", "Expect:", "Proxy-Connection:"}},
      {"an empty body still has its length",
       {&endpoint, true, "", "Basic dTpw", ""},
       "",
       {"Host: registration.test:8080", agent, "Content-Length: 0", "Authorization: Basic dTpw",
        "Content-Type: application/x-www-form-urlencoded", "Accept-Encoding: gzip",
        "Accept:", "Expect:", "Proxy-Connection:"}},
      {"a GET after a redirect, without credentials, through a proxy",
       {&endpoint, false, "", "", "http://registration.test:8080/old"},
       "Basic cHJveHk6",
       {"Host: registration.test:8080", agent, "Content-Type: application/x-www-form-urlencoded",
        "Referer: http://registration.test:8080/old", "Accept-Encoding: gzip",
        "Proxy-Authorization: Basic cHJveHk6", "Accept:", "Expect:", "Proxy-Connection:"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestFields(c.request, c.proxy_authorization), c.fields) << c.name;
  }
}

TEST(RequestHeaderTest, TunnelCarriesTheProxyCredentials) {
  const std::string agent = "User-Agent: anmelden/" ANMELDEN_VERSION;
  EXPECT_EQ(TunnelFields("Basic cHJveHk6"),
            (std::vector<std::string>{"Proxy-Authorization: Basic cHJveHk6", agent,
                                      "Proxy-Connection:"}));
  // Without credentials the field is left out, not sent empty.
  EXPECT_EQ(TunnelFields(""), (std::vector<std::string>{agent, "Proxy-Connection:"}));
}

}  // namespace
}  // namespace anmelden
