#include "result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace anmelden {
namespace {

Result<int> Half(int n) {
  if (n % 2 != 0) return Failure{std::to_string(n) + " is odd"};
  return n / 2;
}

TEST(ResultTest, HoldsTheValueOrTheFailure) {
  Result<int> half = Half(8);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(*half, 4);
  Result<int> odd = Half(7);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.failure(), "7 is odd");
}

TEST(ResultTest, MovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 3);
}

TEST(ResultTest, StatusIsOkUnlessAFailureIsGiven) {
  EXPECT_TRUE(Status().ok());
  Status failed = Failure{"no"};
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure(), "no");
}

}  // namespace
}  // namespace anmelden
