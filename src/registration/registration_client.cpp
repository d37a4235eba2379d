#include "registration/registration_client.h"

#include <cstdlib>

#include "fatal.h"
#include "http/credentials.h"
#include "quote.h"
#include "registration/settings.h"

namespace anmelden {
namespace {

Settings SettingsOfProcess() {
  SettingsResult result =
      ReadSettings([](const char* name) -> const char* { return std::getenv(name); });
  if (!result.error.empty()) Fatal(result.error);
  return std::move(result.settings);
}

Url ParseEndpoint(const std::string& text) {
  Result<Url> endpoint = Url::Parse(text);
  if (!endpoint) Fatal("parse " + Quote(HideUserInfo(text)) + ": " + endpoint.failure());
  return std::move(endpoint).value();
}

}  // namespace

RegistrationClient::RegistrationClient() {
  Result<std::unique_ptr<HttpClient>> http = HttpClient::Create(ProxyEnvironment::FromProcess());
  TraceFrame frame("anmelden::RegistrationClient");
  Settings settings = SettingsOfProcess();
  endpoint_ = ParseEndpoint(settings.url);
  authorization_ = BasicCredentials(settings.user, settings.password);
  if (!http) Fatal("Post " + Quote(endpoint_.display()) + ": " + http.failure());
  http_ = std::move(*http);
}

}  // namespace anmelden
