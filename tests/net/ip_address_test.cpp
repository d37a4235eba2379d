#include "net/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace anmelden {
namespace {

TEST(IpAddressTest, ParsesOnlyWellFormedLiterals) {
  const char* valid[] = {
      "0.0.0.0",
      "255.255.255.255",
      "::",
      "::1",
      "1::",
      "1:2:3:4:5:6:7:8",
      "1:2:3:4:5:6:7::",
      "::ffff:1.2.3.4",
      "FE80::a:B",
      "1:2:3:4:5:6:1.2.3.4",
  };
  for (const char* text : valid) EXPECT_TRUE(ParseIpAddress(text)) << text;

  const char* invalid[] = {
      "",           "1.2.3",         "1.2.3.4.5", "256.1.1.1",         "01.2.3.4",
      "1..2.3",     "1.2.3.+4",      " 1.2.3.4",  "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::",
      ":::",        "1::2::3",       ":1::",      "12345::",           "g::",
      "fe80::1%25", "[::1]",         "1.2.3.4::", "::1.2.3",           "1:2:3:4:5:6:7:1.2.3.4",
      "localhost",  "127.0.0.1.nip",
  };
  for (const char* text : invalid) EXPECT_FALSE(ParseIpAddress(text)) << text;
}

TEST(IpAddressTest, SpellingsOfOneAddressCompareEqual) {
  EXPECT_EQ(ParseIpAddress("::ffff:1.2.3.4"), ParseIpAddress("1.2.3.4"));
  EXPECT_EQ(ParseIpAddress("1:0:0:0:0:0:0:8"), ParseIpAddress("1::8"));
  EXPECT_NE(ParseIpAddress("::1.2.3.4"), ParseIpAddress("1.2.3.4"));
}

TEST(IpAddressTest, Loopback) {
  struct Case {
    const char* text;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},  {"127.255.255.254", true},  {"::1", true},  {"::ffff:127.0.0.2", true},
      {"128.0.0.1", false}, {"126.255.255.255", false}, {"::2", false}, {"::", false},
      {"0.0.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopback(*ParseIpAddress(c.text)), c.loopback) << c.text;
}

TEST(IpAddressTest, Ranges) {
  struct Case {
    const char* range;
    const char* address;
    bool contained;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.255.0.1", true},       {"10.0.0.0/8", "11.0.0.1", false},
      {"10.1.2.3/8", "10.9.9.9", true},         {"1.2.3.4/32", "1.2.3.4", true},
      {"1.2.3.4/32", "1.2.3.5", false},         {"0.0.0.0/0", "1.2.3.4", true},
      {"0.0.0.0/0", "2001:db8::1", false},      {"192.168.0.0/23", "192.168.1.255", true},
      {"192.168.0.0/23", "192.168.2.0", false}, {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},          {"::/0", "2001:db8::1", true},
  };
  for (const Case& c : cases) {
    auto range = ParseIpRange(c.range);
    ASSERT_TRUE(range) << c.range;
    EXPECT_EQ(Contains(*range, *ParseIpAddress(c.address)), c.contained)
        << c.range << " " << c.address;
  }
  for (const char* text : {"1.2.3.0/33", "::/129", "1.2.3.0/08", "1.2.3.0/", "1.2.3/8", "/8",
                           "1.2.3.0/8/8", "1.2.3.0"}) {
    EXPECT_FALSE(ParseIpRange(text)) << text;
  }
}

}  // namespace
}  // namespace anmelden
