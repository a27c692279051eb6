/*
 * Checks that a result holds either a body or an error, never both, and how results compare.
 * Values are built through the success and failure factories and then read back through the
 * accessors.
 */
#include <gtest/gtest.h>

#include <string>

#include "Bedrock/Result.hpp"

namespace {

using bedrock::ErrorRef;
using bedrock::Result;

TEST(Result, SuccessHoldsTheBodyAndNoError) {
    auto result = Result<std::string>::success("body");
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.isFailure());
    ASSERT_TRUE(result.body());
    EXPECT_EQ(*result.body(), "body");
    EXPECT_FALSE(result.error());
    EXPECT_EQ(result.get(), "body");
}

TEST(Result, FailureHoldsTheErrorAndGetThrowsIt) {
    ErrorRef error = std::invalid_argument("nope");
    auto result = Result<std::string>::failure(error);
    EXPECT_TRUE(result.isFailure());
    EXPECT_FALSE(result.body());
    EXPECT_EQ(result.error(), error);
    // The original exception type must survive being stored, so callers can catch it specifically.
    EXPECT_THROW(result.get(), std::invalid_argument);
}

TEST(Result, FailureAlwaysCarriesAnError) {
    // An empty error is replaced by a logic_error, so code handling a failure can rely on an error
    // being there.
    auto result = Result<int>::failure(ErrorRef());
    EXPECT_TRUE(result.isFailure());
    ASSERT_TRUE(result.error());
    EXPECT_TRUE(result.error().is<std::logic_error>());
}

TEST(Result, BodyMayItselfBeAnError) {
    ErrorRef error = std::invalid_argument("carried");
    // Body and error have the same type here, so success cannot be told from the type held.
    auto result = Result<ErrorRef>::success(error);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(*result.body(), error);
}

TEST(Result, Equality) {
    ErrorRef error = std::runtime_error("e");
    EXPECT_EQ(Result<int>::success(1), Result<int>::success(1));
    EXPECT_NE(Result<int>::success(1), Result<int>::success(2));
    EXPECT_EQ(Result<int>::failure(error), Result<int>::failure(error));
    // Errors compare by identity: a second exception with the same type and text is unequal.
    EXPECT_NE(Result<int>::failure(error), Result<int>::failure(std::runtime_error("e")));
    EXPECT_NE(Result<int>::success(1), Result<int>::failure(error));
}

}  // namespace
