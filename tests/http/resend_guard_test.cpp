#include "http/resend_guard.h"

#include <gtest/gtest.h>

#include "http/http_request.h"

namespace anmelden {
namespace {

TEST(ResendGuardTest, RefusesANewConnectionOnlyForAWrittenPost) {
  struct Case {
    bool post;
    bool written;
    bool allowed;
  } cases[] = {
      {true, false, true},  // the first connection of a POST
      {true, true, false},  // the library wants to send the POST again
      {false, true, true},  // a GET may go out again
      {false, false, true},
  };
  for (const Case& c : cases) {
    ResendGuard guard(c.post);
    if (c.written) guard.RequestWritten();
    EXPECT_EQ(guard.AllowsNewConnection(), c.allowed) << c.post << c.written;
    EXPECT_EQ(guard.refused(), !c.allowed);
    // A refusal stands for the rest of the transfer.
    EXPECT_EQ(guard.AllowsNewConnection(), c.allowed);
  }
}

TEST(ExchangeResultTest, HoldsEitherTheAnswerOrTheCause) {
  ExchangeResult answered = ExchangeResult::Answered({302, "/weiter"});
  ASSERT_TRUE(answered.answered());
  EXPECT_EQ(answered.answer().status, 302);
  EXPECT_EQ(answered.answer().location, "/weiter");

  ExchangeResult failed = ExchangeResult::Failed("TLS handshake timeout");
  ASSERT_FALSE(failed.answered());
  EXPECT_EQ(failed.cause(), "TLS handshake timeout");
}

}  // namespace
}  // namespace anmelden
