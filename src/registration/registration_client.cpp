/*
 * Assembles what the registrations of a run share, and ends the run at the first part that cannot
 * be had. The settings come from the environment, and the endpoint is parsed from one of them.
 * User name and password are turned into the Authorization value once, here, and kept in that
 * form.
 */
#include "registration/registration_client.h"

#include <cstdlib>
#include <utility>

#include "fatal.h"
#include "http/credentials.h"
#include "http/http_client.h"
#include "http/trust_store.h"
#include "quote.h"
#include "registration/settings.h"

namespace anmelden {
namespace {

Settings SettingsOfProcess() {
  Result<Settings> result =
      ReadSettings([](const char* name) -> const char* { return std::getenv(name); });
  if (!result.ok()) Fatal(result.failure());
  return std::move(result).value();
}

Url ParseEndpoint(const std::string& text) {
  Result<Url> endpoint = Url::Parse(text);
  // Without a parsed Url there is nothing to call display() on, so the raw text is shown with its
  // user information hidden.
  if (!endpoint) Fatal("parse " + Quote(HideUserInfo(text)) + ": " + endpoint.failure());
  return std::move(endpoint).value();
}

}  // namespace

RegistrationClient RegistrationClient::FromProcess() {
  TraceFrame frame("anmelden::RegistrationClient");
  // A failure here is held until the endpoint is known, because its message names the URL; a bad
  // setting or trust store is therefore reported ahead of it.
  Result<std::unique_ptr<HttpClient>> http = HttpClient::Create(ProxyEnvironment::FromProcess());
  Settings settings = SettingsOfProcess();
  Url endpoint = ParseEndpoint(settings.url);
  // A trust store that cannot work is refused before anything is sent, even
  // for an http endpoint, whose redirects or proxy may still need it.
  if (Status trust = CheckTrustStore(); !trust) Fatal(trust.failure());
  if (!http) Fatal("Post " + Quote(endpoint.display()) + ": " + http.failure());
  return RegistrationClient(std::move(endpoint), BasicCredentials(settings.user, settings.password),
                            std::move(http).value());
}

RegistrationClient::RegistrationClient(Url endpoint, std::string authorization,
                                       std::unique_ptr<RequestSender> sender)
    : endpoint_(std::move(endpoint)),
      authorization_(std::move(authorization)),
      sender_(std::move(sender)) {}

}  // namespace anmelden
