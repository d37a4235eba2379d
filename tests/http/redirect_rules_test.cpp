/*
 * Runs StepFor over a table of statuses, once with and once without a Location header. A status
 * that asks for no following stays final either way, so a stray Location on a 200 changes nothing.
 */
#include "http/redirect_rules.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

TEST(RedirectRulesTest, EachStatusWithOrWithoutLocationGivesItsStep) {
  // Without a Location the two redirect families part: 301, 302 and 303 give kMissingLocation,
  // while 307 and 308 count as the final answer.
  struct Case {
    int status;
    RedirectStep with_location;
    RedirectStep without_location;
  } cases[] = {
      {301, RedirectStep::kFollowAsGet, RedirectStep::kMissingLocation},
      {302, RedirectStep::kFollowAsGet, RedirectStep::kMissingLocation},
      {303, RedirectStep::kFollowAsGet, RedirectStep::kMissingLocation},
      {307, RedirectStep::kFollowRepeating, RedirectStep::kFinal},
      {308, RedirectStep::kFollowRepeating, RedirectStep::kFinal},
      {200, RedirectStep::kFinal, RedirectStep::kFinal},
      {300, RedirectStep::kFinal, RedirectStep::kFinal},
      {304, RedirectStep::kFinal, RedirectStep::kFinal},
      {305, RedirectStep::kFinal, RedirectStep::kFinal},
      {306, RedirectStep::kFinal, RedirectStep::kFinal},
      {309, RedirectStep::kFinal, RedirectStep::kFinal},
      {401, RedirectStep::kFinal, RedirectStep::kFinal},
      {500, RedirectStep::kFinal, RedirectStep::kFinal},
      {7, RedirectStep::kFinal, RedirectStep::kFinal},
  };
  for (const Case& c : cases) {
    // The status is printed on failure, since the rows have no names.
    EXPECT_EQ(StepFor(c.status, true), c.with_location) << c.status;
    EXPECT_EQ(StepFor(c.status, false), c.without_location) << c.status;
  }
}

}  // namespace
}  // namespace anmelden
