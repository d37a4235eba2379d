#include "registration/settings.h"

namespace anmelden {

SettingsResult ReadSettings(EnvironmentLookup lookup) {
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
      return SettingsResult::Failed(std::string("environment variable ") + variable.name +
                                    " is not set");
    }
    settings.*variable.value = value;
  }
  return SettingsResult::Read(std::move(settings));
}

}  // namespace anmelden
