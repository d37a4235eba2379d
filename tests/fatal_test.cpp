#include "fatal.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

void Inner() {
  TraceFrame frame("Inner");
  EXPECT_EQ(FatalReport("open x: gone"), "panic: open x: gone\n\nInner\nOuter\n");
}

TEST(FatalTest, ReportListsActiveFramesInnermostFirst) {
  {
    TraceFrame frame("Outer");
    Inner();
  }
  EXPECT_EQ(FatalReport("t"), "panic: t\n\n");
}

TEST(FatalTest, ExitsWithStatusTwo) {
  EXPECT_EXIT(Fatal("boom \"x\""), ::testing::ExitedWithCode(2), "^panic: boom \"x\"\n\n");
}

}  // namespace
}  // namespace anmelden
