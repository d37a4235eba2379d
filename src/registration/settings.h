// The tool's settings: the registration endpoint and the service credentials.
#ifndef ANMELDEN_REGISTRATION_SETTINGS_H_
#define ANMELDEN_REGISTRATION_SETTINGS_H_

#include <string>

namespace anmelden {

// The registration endpoint and the service credentials, the same for the
// whole run. They come from the environment: ANMELDEN_URL, ANMELDEN_USER and
// ANMELDEN_PASSWORD.
struct Settings {
  std::string url;
  std::string user;
  std::string password;
};

using EnvironmentLookup = const char* (*)(const char* name);

struct SettingsResult {
  Settings settings;
  std::string error;  // names the first variable that is not set
};

// An unset variable is an error; an empty user or password is allowed.
SettingsResult ReadSettings(EnvironmentLookup lookup);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_SETTINGS_H_
