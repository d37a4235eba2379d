// The tool's settings: the registration endpoint and the service credentials.
#ifndef ANMELDEN_REGISTRATION_SETTINGS_H_
#define ANMELDEN_REGISTRATION_SETTINGS_H_

#include <string>
#include <utility>
#include <variant>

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

// The settings, or the text that says which variable cannot be used and why.
class [[nodiscard]] SettingsResult {
 public:
  static SettingsResult Read(Settings settings) { return SettingsResult(std::move(settings)); }
  static SettingsResult Failed(std::string failure) { return SettingsResult(std::move(failure)); }

  bool ok() const { return std::holds_alternative<Settings>(value_); }
  Settings& settings() { return std::get<Settings>(value_); }
  const std::string& failure() const { return std::get<std::string>(value_); }

 private:
  explicit SettingsResult(std::variant<Settings, std::string> value) : value_(std::move(value)) {}

  std::variant<Settings, std::string> value_;
};

// An unset variable is a failure; so is a user name that Basic credentials
// cannot carry: one with a colon, which would end it early, or with a control
// character. The failure never shows a value. An empty user or password is
// allowed, and a password may hold any byte.
[[nodiscard]] SettingsResult ReadSettings(EnvironmentLookup lookup);

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_SETTINGS_H_
