// Sets a run of libcurl options on a handle, checked once at the end, and
// turns the library's code for a failed setting into the failure's text.
#ifndef ANMELDEN_HTTP_OPTION_SETTER_H_
#define ANMELDEN_HTTP_OPTION_SETTER_H_

#include <curl/curl.h>

#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "result.h"

namespace anmelden {

// What a failed setting names as being set up: the client once, or a
// request (its route, its body and callbacks' data).
inline constexpr std::string_view kClientSetup = "setting up the HTTP client";
inline constexpr std::string_view kRequestSetup = "setting up the request";

// `code` of a run of settings as a Status: "setting up ...: " and the
// library's text for the code where it failed.
[[nodiscard]] inline Status SetupStatus(CURLcode code, std::string_view setting_up) {
  if (code == CURLE_OK) return {};
  // A setting fails so only where the library found no memory for its copy:
  // that ends the run as an allocation of the tool's own would.
  if (code == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
  return Failure{std::string(setting_up) + ": " + curl_easy_strerror(code)};
}

// What curl_easy_setopt reads from its variadic argument: a long, a
// curl_off_t or a pointer (function pointers included). Anything else, an
// int say, would be read with the wrong width.
template <typename Value>
concept CurlOptionValue =
    std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> || std::is_pointer_v<Value>;

// Sets options on a handle one after another and stops at the first that
// fails, so that a run of settings is checked once, at its end.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* curl, CURLcode code = CURLE_OK) : curl_(curl), code_(code) {}

  template <CurlOptionValue Value>
  void operator()(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(curl_, option, value);
  }
  [[nodiscard]] CURLcode code() const { return code_; }

 private:
  CURL* curl_;
  CURLcode code_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_OPTION_SETTER_H_
