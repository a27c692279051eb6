/*
 * Checks what an error turns into when it is logged. The sample types pair a std::exception with
 * chronicle::ErrorLoggable, or adopt ErrorLoggable alone, and the tests read first the members
 * themselves, then the dictionaries createLogInfoDictionary builds from them. The samples sit in a
 * namespace inside the anonymous one, so both show in the expected type names. Renaming or moving
 * a sample changes those strings.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "Chronicle/ErrorLoggable.hpp"
#include "Orbis/Error.hpp"

namespace {

using bedrock::Dictionary;
using bedrock::Value;

namespace sample {

// Takes every default.
class DefaultsError : public std::runtime_error, public chronicle::ErrorLoggable {
public:
    DefaultsError() : std::runtime_error("defaults") {}
};

// Gives each member a value unlike its default, and what() a text unlike logMessage(), so that a
// dictionary shows which of them it was filled from.
class CustomError : public std::runtime_error, public chronicle::ErrorLoggable {
public:
    CustomError() : std::runtime_error("shown") {}
    std::string logMessage() const override { return "logged"; }
    std::optional<Dictionary> additionalLogInfo() const override { return Dictionary{{"json", "{}"}}; }
    std::string errorDomain() const override { return "sample.custom"; }
    std::int64_t errorCode() const override { return -1009; }
};

// An adopter that is not an exception.
class Report : public chronicle::ErrorLoggable {};

}  // namespace sample

TEST(ErrorLoggable, Defaults) {
    sample::DefaultsError error;
    EXPECT_EQ(error.logMessage(), "defaults");
    EXPECT_FALSE(error.additionalLogInfo());
    EXPECT_EQ(error.errorDomain(), "(anonymous namespace)::sample::DefaultsError");
    EXPECT_EQ(error.errorCode(), 0);
    // With no what() to take a message from, the type name stands in, as it does for the domain.
    EXPECT_EQ(sample::Report().logMessage(), "(anonymous namespace)::sample::Report");
}

TEST(ErrorLoggable, LogInfoDictionaries) {
    struct Case {
        const char* name;
        Dictionary info;
        Dictionary expected;
    };
    // "logMessage" is expected only where it adds something: CustomError logs "logged" beside the
    // message "shown", and Report has no message, while DefaultsError would only repeat
    // "defaults". "additionalLogInfo" is likewise left out where the member answers nullopt, and a
    // plain exception has neither domain nor code.
    const Case cases[] = {
        {"plain exception", chronicle::createLogInfoDictionary(std::invalid_argument("bad")),
         Dictionary{{"type", "std::invalid_argument"}, {"message", "bad"}}},
        {"system error",
         chronicle::createLogInfoDictionary(std::system_error(std::make_error_code(std::errc::permission_denied))),
         Dictionary{
             {"type", "std::system_error"}, {"message", "Permission denied"}, {"domain", "generic"}, {"code", EACCES}}},
        {"platform error", chronicle::createLogInfoDictionary(orbis::Error("OrbisURLErrorDomain", -1001, "timed out")),
         Dictionary{
             {"type", "orbis::Error"}, {"message", "timed out"}, {"domain", "OrbisURLErrorDomain"}, {"code", -1001}}},
        {"loggable with defaults", chronicle::createLogInfoDictionary(sample::DefaultsError()),
         Dictionary{{"type", "(anonymous namespace)::sample::DefaultsError"},
                    {"message", "defaults"},
                    {"domain", "(anonymous namespace)::sample::DefaultsError"},
                    {"code", 0}}},
        {"loggable with its own members", chronicle::createLogInfoDictionary(sample::CustomError()),
         Dictionary{{"type", "(anonymous namespace)::sample::CustomError"},
                    {"message", "shown"},
                    {"domain", "sample.custom"},
                    {"code", -1009},
                    {"logMessage", "logged"},
                    {"additionalLogInfo", Dictionary{{"json", "{}"}}}}},
        {"loggable that is no exception", chronicle::createLogInfoDictionary(sample::Report()),
         Dictionary{{"type", "(anonymous namespace)::sample::Report"},
                    {"domain", "(anonymous namespace)::sample::Report"},
                    {"code", 0},
                    {"logMessage", "(anonymous namespace)::sample::Report"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.info, c.expected) << c.name << ": " << bedrock::describe(Value(c.info));
    }
}

TEST(ErrorLoggable, ReachedThroughAnExceptionReference) {
    sample::CustomError error;
    // This static type hides the ErrorLoggable base, so the domain, code and log message must be
    // found from the dynamic type.
    const std::exception& reference = error;
    EXPECT_EQ(chronicle::createLogInfoDictionary(reference), chronicle::createLogInfoDictionary(error));
    // The other way round: here what() is hidden, yet "message" must still be "shown".
    const chronicle::ErrorLoggable& loggable = error;
    EXPECT_EQ(chronicle::createLogInfoDictionary(loggable), chronicle::createLogInfoDictionary(error));
}

}  // namespace
