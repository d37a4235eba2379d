#include "registration/settings.h"

namespace anmelden {

SettingsResult ReadSettings(EnvironmentLookup lookup) {
  SettingsResult result;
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
      result.error = std::string("environment variable ") + variable.name + " is not set";
      return result;
    }
    result.settings.*variable.value = value;
  }
  return result;
}

}  // namespace anmelden
