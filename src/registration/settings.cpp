#include "registration/settings.h"

#include <string_view>

#include "ascii.h"

namespace anmelden {
namespace {

// Why `user` cannot be the user name of Basic credentials, or null where it
// can. The colon separates the user name from the password; a control
// character has no place in a header field.
const char* UserNameFault(std::string_view user) {
  for (char c : user) {
    if (c == ':') return "holds a colon, which Basic credentials cannot carry in a user name";
    if (IsControl(c)) return "holds a control character";
  }
  return nullptr;
}

}  // namespace

Result<Settings> ReadSettings(EnvironmentLookup lookup) {
  Settings settings;
  struct Variable {
    const char* name;
    std::string Settings::*value;
  };
  static constexpr Variable kVariables[] = {
      {"ANMELDEN_URL", &Settings::url},
      {"ANMELDEN_USER", &Settings::user},
      {"ANMELDEN_PASSWORD", &Settings::password},
  };
  for (const Variable& variable : kVariables) {
    const char* value = lookup(variable.name);
    if (value == nullptr) {
      return Failure{std::string("environment variable ") + variable.name + " is not set"};
    }
    settings.*variable.value = value;
  }
  if (const char* fault = UserNameFault(settings.user)) {
    return Failure{std::string("environment variable ANMELDEN_USER ") + fault};
  }
  return settings;
}

}  // namespace anmelden
