/*
 * Checks that 301, 302 and 303 map to a GET, 307 and 308 to a repeated request, and the
 * neighbouring codes and the out-of-range 7 to no redirect.
 */
#include "http/redirect_status.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

TEST(RedirectStatusTest, ClassifiesStatuses) {
  EXPECT_EQ(RedirectFor(301), Redirect::kGet);
  EXPECT_EQ(RedirectFor(302), Redirect::kGet);
  EXPECT_EQ(RedirectFor(303), Redirect::kGet);
  EXPECT_EQ(RedirectFor(307), Redirect::kRepeat);
  EXPECT_EQ(RedirectFor(308), Redirect::kRepeat);
  for (int status : {200, 300, 304, 305, 306, 309, 401, 500, 7}) {
    EXPECT_EQ(RedirectFor(status), Redirect::kNone) << status;
  }
}

}  // namespace
}  // namespace anmelden
