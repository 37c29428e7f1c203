/*
 * Shows how Result carries a value or an error text. QV_TRY and QV_RETURN_IF_ERROR return early
 * with the first error, even into a result of another type. Reading the value of a failed result
 * ends the process with its error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/result.h"

using namespace qv;

namespace {

Result<int> parse_digit(char c) {
  // fail(...) converts into a failed Result<int>, while a plain int converts into a success.
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
  return c - '0';
}

// Both helpers hand the first error on, into a result of another type.
Result<std::string> sum_text(const std::string& digits) {
  int sum = 0;
  for (char c : digits) {
    // On a failure the macro returns from sum_text at once, so for "1x2y" the "y" is never parsed.
    QV_TRY(int d, parse_digit(c));
    sum += d;
  }
  return std::to_string(sum);
}

Result<void> check_all(const std::string& digits, std::vector<int>& seen) {
  for (char c : digits) {
    // Result<void> has no value, so only its error is passed on.
    QV_RETURN_IF_ERROR(parse_digit(c));
    seen.push_back(c - '0');
  }
  return {};
}

}  // namespace

TEST(Result, EarlyReturnHelpersHandOnTheFirstError) {
  auto sum = sum_text("123");
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, "6");
  EXPECT_EQ(sum_text("1x2y").error(), "not a digit: x");

  std::vector<int> seen;
  EXPECT_TRUE(check_all("12", seen).ok());
  // seen keeps 1 and 2 from the first call. This call pushes 3, then stops at "z", so 4 is never
  // added.
  auto bad = check_all("3z4", seen);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a digit: z");
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));  // stopped at the error
}

TEST(ResultDeathTest, AValueThatIsNotThereStopsWithTheErrorText) {
  // The threadsafe style runs each death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<std::string> failed = fail("Path not found: /x");
  EXPECT_DEATH((void)failed.value(), "Result has no value: Path not found: /x");
  EXPECT_DEATH((void)*failed, "Path not found: /x");
  EXPECT_DEATH((void)failed->size(), "Path not found: /x");
  Result<std::string> mutable_failed = fail("gone");
  EXPECT_DEATH((void)mutable_failed.value(), "Result has no value: gone");
}
