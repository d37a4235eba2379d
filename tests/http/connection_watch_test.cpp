#include "http/connection_watch.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

TEST(ConnectionWatchTest, DiagnosticLineQuotesTheBytesAndNamesTheError) {
  EXPECT_EQ(ConnectionWatch::UnsolicitedLine("2026/12/16 09:05:01", "HTTP/1.1 408 x\r\n\x01", ""),
            "2026/12/16 09:05:01 Unsolicited response received on idle HTTP channel starting "
            "with \"HTTP/1.1 408 x\\r\\n\\x01\"; err=<nil>\n");
  EXPECT_EQ(
      ConnectionWatch::UnsolicitedLine("2026/01/02 03:04:05", "x", "connection reset by peer"),
      "2026/01/02 03:04:05 Unsolicited response received on idle HTTP channel starting "
      "with \"x\"; err=connection reset by peer\n");
}

}  // namespace
}  // namespace anmelden
