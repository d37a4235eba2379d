#ifndef ANMELDEN_TESTS_REGISTRATION_PARSE_URL_H_
#define ANMELDEN_TESTS_REGISTRATION_PARSE_URL_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "net/url.h"

namespace anmelden {

// A URL that the test expects to parse.
inline Url ParseUrl(std::string_view text) {
  std::string error;
  Url url = Url::Parse(text, error);
  EXPECT_EQ(error, "") << text;
  return url;
}

}  // namespace anmelden

#endif  // ANMELDEN_TESTS_REGISTRATION_PARSE_URL_H_
