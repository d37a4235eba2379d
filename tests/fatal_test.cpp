/*
 * The tests compare the report, made of a panic line, a blank line and one line per live
 * TraceFrame, with the frames open at that moment. A frame enters the trace when constructed and
 * leaves it at the end of its scope, so the nesting of scopes sets the order.
 */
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

// A detail that reads what the code under its frame keeps up to date.
class Counted : public TraceDetail {
 public:
  std::size_t done = 0;
  void Describe(TraceLine& line) const override {
    // With nothing appended, the frame's line is its bare name.
    if (done == 0) return;
    line.Append("after ");
    line.Append(done);
  }
};

TEST(FatalTest, FrameLinesCarryTheirDetailAsItIsWhenTheReportIsMade) {
  Counted counted;
  TraceFrame outer("main", &counted);
  TraceFrame inner("Inner");
  EXPECT_EQ(FatalReport("t"), "panic: t\n\nInner\nmain\n");  // nothing to say yet
  counted.done = 16;
  EXPECT_EQ(FatalReport("t"), "panic: t\n\nInner\nmain after 16\n");
  EXPECT_EXIT(FatalOutOfMemory(), ::testing::ExitedWithCode(2),
              "^panic: out of memory\n\nInner\nmain after 16\n$");
}

TEST(FatalTest, TraceLineCutsWhatDoesNotFit) {
  char room[8];
  TraceLine line(room, sizeof room);
  line.Append("ab");
  // The text before it took two of the 8 bytes, so six digits fit and 789 is dropped.
  line.Append(std::size_t{123456789});
  EXPECT_EQ(line.text(), "ab123456");
}

TEST(FatalTest, ExitsWithStatusTwo) {
  EXPECT_EXIT(Fatal("boom \"x\""), ::testing::ExitedWithCode(2), "^panic: boom \"x\"\n\n");
}

}  // namespace
}  // namespace anmelden
