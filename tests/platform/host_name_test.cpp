#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/punycode.h"

namespace anmelden {
namespace {

TEST(PunycodeTest, EncodesLabelsAsTheRfcDoes) {
  struct Case {
    std::u32string label;
    std::string encoded;
  } cases[] = {
      {U"faß", "fa-hia"},
      {U"bücher", "bcher-kva"},
      {U"他们为什么不说中文", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
      {U"😀x", "x-iv3s"},
      {U"abc", "abc-"},
  };
  for (const Case& c : cases) EXPECT_EQ(Punycode(c.label), c.encoded) << c.encoded;
}

// Both builds convert names alike: IDNA2008 without the transitional
// mappings, so that a sharp s or a final sigma names the same host everywhere.
TEST(AsciiHostNameTest, ConvertsEveryLabelByTheSameRules) {
  struct Case {
    std::string host;
    std::string ascii;
  } cases[] = {
      {"bücher.example", "xn--bcher-kva.example"},
      {"BÜCHER.Example", "xn--bcher-kva.example"},
      {"faß.de", "xn--fa-hia.de"},
      {"Straße.example", "xn--strae-oqa.example"},
      {"ελληνικός.gr", "xn--qxaegecap6byf.gr"},
      {"ｅｘａｍｐｌｅ.de", "example.de"},
      {"münchen\u3002de", "xn--mnchen-3ya.de"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsciiHostName(c.host).value_or("none"), c.ascii) << c.host;
}

}  // namespace
}  // namespace anmelden
