/*
 * Checks how errors describe themselves and how they are passed around by reference. Two small
 * error types, one with a payload and one without, stand in for real ones. The AppError tests
 * cover codes, messages, equality, the text behind what() and the dictionary made for the log. The
 * ErrorRef tests cover keeping the dynamic type, capturing the exception being handled, sharing
 * one object between copies, and the empty reference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Bedrock/AppError.hpp"
#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "Chronicle/ErrorLoggable.hpp"

namespace {

// An error enumeration declared the way the system's error types are.
enum class SampleErrorCase { first, withStatus, withUnderlying };

// Shared by all the cases, so a case that doesn't use a field leaves it at its default: no status
// is 0, and no underlying error is an empty reference.
struct SamplePayload {
    int status = 0;
    bedrock::ErrorRef underlying;

    friend bool operator==(const SamplePayload&, const SamplePayload&) = default;
};

// The three cases cover an error with no data, one with a plain value and one that wraps another
// error.
class SampleError final : public bedrock::EnumError<SampleErrorCase, SamplePayload> {
public:
    using EnumError::EnumError;
    static SampleError first() { return SampleError(Case::first); }
    static SampleError withStatus(int status) { return SampleError(Case::withStatus, {status, {}}); }
    static SampleError withUnderlying(bedrock::ErrorRef error) { return SampleError(Case::withUnderlying, {0, error}); }

    std::string message() const override {
        switch (errorCase()) {
            case Case::first:
                return "first";
            case Case::withStatus:
                return "status " + std::to_string(payload().status);
            case Case::withUnderlying:
                return "underlying";
        }
        return {};
    }
    std::optional<bedrock::Dictionary> additionalLogInfo() const override {
        // The underlying error is dereferenced below, so the cases that carry none must leave
        // first. Their log dictionary then has no "additionalLogInfo" key at all.
        if (errorCase() != Case::withUnderlying) return std::nullopt;
        return bedrock::Dictionary{{"originalError", chronicle::createLogInfoDictionary(*payload().underlying)}};
    }
};

// Payload-free cases brought into the class scope.
enum class PlainErrorCase { notInstalled, failedToOpen };
// Uses the base without a payload argument, and the using-declaration lets the cases be written as
// PlainError::notInstalled.
class PlainError final : public bedrock::EnumError<PlainErrorCase> {
public:
    using EnumError::EnumError;
    using enum PlainErrorCase;
    std::string message() const override { return errorCase() == notInstalled ? "notInstalled" : "failedToOpen"; }
};

TEST(AppError, EnumerationsAnswerCodeMessageAndWhat) {
    struct Case {
        SampleError error;
        std::int64_t code;
        const char* message;
    };
    // The expected codes follow the order in which the cases are declared: first is 0, withStatus
    // is 1 and withUnderlying is 2.
    const Case cases[] = {
        {SampleError::first(), 0, "first"},
        {SampleError::withStatus(404), 1, "status 404"},
        {SampleError::withUnderlying(std::runtime_error("x")), 2, "underlying"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.errorCode(), c.code);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_STREQ(c.error.what(), c.message);
        // Neither sample type overrides the log message, so it falls back to the plain message.
        EXPECT_EQ(c.error.logMessage(), c.message);
        EXPECT_EQ(c.error.errorDomain(), "(anonymous namespace)::SampleError");
        EXPECT_EQ(c.error.errorUserInfo(), (bedrock::Dictionary{{"description", c.message}}));
    }
    EXPECT_EQ(PlainError(PlainError::failedToOpen).errorCode(), 1);
    EXPECT_EQ(PlainError(PlainError::notInstalled).message(), "notInstalled");
}

TEST(AppError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(SampleError::withStatus(1), SampleError::withStatus(1));
    EXPECT_NE(SampleError::withStatus(1), SampleError::withStatus(2));
    // A status of 0 is also the default, so the payload gives no difference here and the case
    // alone must decide.
    EXPECT_NE(SampleError::first(), SampleError::withStatus(0));
    EXPECT_EQ(PlainError(PlainError::notInstalled), PlainError(PlainError::notInstalled));
}

// Callers may hold on to the pointer from what(), so the text must stay put for as long as its
// error does, and no copy may share it.
TEST(AppError, WhatStaysValidAndIsComputedPerCopy) {
    SampleError original = SampleError::withStatus(7);
    const char* text = original.what();
    SampleError copy = original;
    EXPECT_EQ(text, original.what()) << "computed once";
    EXPECT_STREQ(copy.what(), "status 7");
    EXPECT_NE(copy.what(), text) << "a copy owns its own text";
    copy = SampleError::first();
    EXPECT_STREQ(copy.what(), "first") << "assignment drops the old text";
    // The original's text has survived both the copy and the later assignment to that copy.
    EXPECT_STREQ(text, "status 7");
}

// Eight threads ask for the text of an error on which what() has not yet been called, so they
// compete to build it. Equal pointers show that a single text was made and handed to each of them.
TEST(AppError, WhatIsSafeFromManyThreads) {
    SampleError error = SampleError::withStatus(9);
    // Sized before the threads start, so each writes its own element and the vector never moves.
    std::vector<const char*> seen(8);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = error.what(); });
    for (auto& reader : readers) reader.join();
    for (const char* text : seen) EXPECT_EQ(text, seen[0]);
    EXPECT_STREQ(seen[0], "status 9");
}

// The wrapped error gets a full dictionary of its own, nested under the outer one's additional
// info.
TEST(AppError, LogInfoDescribesTheErrorAndNestsTheUnderlyingOne) {
    SampleError error =
        SampleError::withUnderlying(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory)));
    bedrock::Dictionary info = chronicle::createLogInfoDictionary(error);
    EXPECT_EQ(*info.find("type")->asText(), "(anonymous namespace)::SampleError");
    EXPECT_EQ(*info.find("message")->asText(), "underlying");
    EXPECT_EQ(*info.find("domain")->asText(), "(anonymous namespace)::SampleError");
    EXPECT_EQ(info.find("code")->asInteger(), 2);
    EXPECT_FALSE(info.contains("logMessage")) << "same as the message";
    // The path runs from the outer dictionary through "additionalLogInfo" to the key that
    // SampleError chose, "originalError".
    const bedrock::Value* original = info.find("additionalLogInfo")->get("originalError");
    ASSERT_TRUE(original);
    EXPECT_EQ(*original->get("type")->asText(), "std::system_error");
    // For a standard system error the domain is its category's name and the code its value, here
    // ENOENT in the generic category.
    EXPECT_EQ(*original->get("domain")->asText(), "generic");
    EXPECT_EQ(original->get("code")->asInteger(), ENOENT);
    EXPECT_FALSE(chronicle::createLogInfoDictionary(SampleError::first()).contains("additionalLogInfo"));
}

// The reference is built from a SampleError but must still answer for each of its base classes,
// and say no to a sibling type.
TEST(ErrorRef, KeepsTheDynamicTypeAndRethrowsIt) {
    bedrock::ErrorRef error = SampleError::withStatus(500);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error.is<SampleError>());
    EXPECT_TRUE(error.is<bedrock::AppError>());
    EXPECT_TRUE(error.is<chronicle::ErrorLoggable>());
    EXPECT_FALSE(error.is<PlainError>());
    EXPECT_EQ(error.as<SampleError>()->payload().status, 500);
    EXPECT_EQ(error.message(), "status 500");
    try {
        error.rethrow();
        // Reached only if rethrow returns, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "rethrow returned";
    } catch (const SampleError& thrown) {
        EXPECT_EQ(&thrown, error.get()) << "the shared object itself";
    }
}

TEST(ErrorRef, CapturesTheExceptionBeingHandled) {
    bedrock::ErrorRef captured;
    try {
        throw SampleError::withStatus(3);
    } catch (...) {
        captured = bedrock::ErrorRef::current();
    }
    ASSERT_TRUE(captured.is<SampleError>());
    EXPECT_EQ(captured.as<SampleError>()->payload().status, 3);

    bedrock::ErrorRef foreign;
    try {
        // An int is no std::exception, so the reference holds a std::runtime_error in its place
        // and message() still has something to ask.
        throw 42;
    } catch (...) {
        foreign = bedrock::ErrorRef::current();
    }
    ASSERT_TRUE(foreign);
    EXPECT_TRUE(foreign.is<std::runtime_error>());
}

// Equality means the same object, not the same text, so copies are equal while two errors made
// alike are not.
TEST(ErrorRef, CopiesShareOneErrorAndEmptyMeansNone) {
    bedrock::ErrorRef error = bedrock::makeError<std::out_of_range>("range");
    bedrock::ErrorRef copy = error;
    EXPECT_EQ(copy, error);
    EXPECT_EQ(copy.get(), error.get());
    EXPECT_NE(bedrock::ErrorRef(std::out_of_range("range")), error) << "equal text, another object";

    bedrock::ErrorRef none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.message(), "");
    EXPECT_FALSE(none.is<std::exception>());
    // With nothing to throw, an empty reference reports the misuse as a std::logic_error.
    EXPECT_THROW(none.rethrow(), std::logic_error);
    // A null exception pointer gives an empty reference, the same as the default one.
    EXPECT_FALSE(bedrock::ErrorRef(std::exception_ptr()));
}

}  // namespace
