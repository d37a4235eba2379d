// Sets a run of libcurl options on a handle, checked once at the end.
#ifndef ANMELDEN_HTTP_OPTION_SETTER_H_
#define ANMELDEN_HTTP_OPTION_SETTER_H_

#include <curl/curl.h>

#include <type_traits>

namespace anmelden {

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
  CURLcode code() const { return code_; }

 private:
  CURL* curl_;
  CURLcode code_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_OPTION_SETTER_H_
