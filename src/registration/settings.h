// The tool's settings: the registration endpoint and the service credentials.
#ifndef ANMELDEN_REGISTRATION_SETTINGS_H_
#define ANMELDEN_REGISTRATION_SETTINGS_H_

#include <string>

#include "result.h"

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

// The settings, or the failure that names the variable which cannot be used
// and why. An unset variable is a failure; so is a user name that Basic
// credentials cannot carry: one with a colon, which would end it early, or
// with a control character. The failure never shows a value. An empty user or
// password is allowed, and a password may hold any byte.
Result<Settings> ReadSettings(EnvironmentLookup lookup);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_SETTINGS_H_
