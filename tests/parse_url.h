#ifndef ANMELDEN_TESTS_REGISTRATION_PARSE_URL_H_
#define ANMELDEN_TESTS_REGISTRATION_PARSE_URL_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "net/url.h"

namespace anmelden {

// The reason `url` did not parse; empty where it did.
inline std::string FailureOf(const Result<Url>& url) { return url ? std::string() : url.failure(); }

// A URL that the test expects to parse.
inline Url ParseUrl(std::string_view text) {
  Result<Url> url = Url::Parse(text);
  EXPECT_EQ(FailureOf(url), "") << text;
  return url ? std::move(url).value() : Url();
}

}  // namespace anmelden

#endif  // ANMELDEN_TESTS_REGISTRATION_PARSE_URL_H_
