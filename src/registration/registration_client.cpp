#include "registration/registration_client.h"

#include <cstdlib>

#include "fatal.h"
#include "http/credentials.h"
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
  if (!endpoint) Fatal("parse " + Quote(HideUserInfo(text)) + ": " + endpoint.failure());
  return std::move(endpoint).value();
}

}  // namespace

RegistrationClient::RegistrationClient() : http_(ProxyEnvironment::FromProcess()) {
  TraceFrame frame("anmelden::RegistrationClient");
  Settings settings = SettingsOfProcess();
  endpoint_ = ParseEndpoint(settings.url);
  authorization_ = BasicCredentials(settings.user, settings.password);
  if (!http_.setup_failure().empty()) {
    Fatal("Post " + Quote(endpoint_.display()) + ": " + http_.setup_failure());
  }
}

}  // namespace anmelden
