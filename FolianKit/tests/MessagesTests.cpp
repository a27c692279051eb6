/*
 * Checks the text and token forms of the launch and extension messages against literal
 * expectations. Enumerations are taken to their case names and back, messages are compared as
 * encoded JSON trees, and tokens made by createJWT are read again by fromJWT. Later tests start
 * from a request kind, find the request type that belongs to it and let that type read the token.
 * The last one opens the envelope that pairs a token with its kind. The fixture installs the test
 * configuration before each test body, so no test depends on another having run.
 */
#include <gtest/gtest.h>

#include <limits>

#include "BedrockValue/Coding.hpp"
#include "FolianKit/ExtensionMessages.hpp"
#include "FolianKit/FirstLaunchRequest.hpp"
#include "FolianKit/FirstLaunchResponse.hpp"
#include "FolianTestSupport.hpp"

namespace foliankit {
namespace {

using namespace foliankit::testing;

// Encodes to a value tree instead of text, so expectations state the content and say nothing about
// spacing.
template <class T>
bedrock::Value json(const T& value) {
    return bedrock::JSONEncoder().encodeTree(value);
}

// Reports only whether decoding succeeds and drops the decoded value, so a true result proves
// nothing about field contents. Only DecodingError counts as a refusal; an exception of another
// type leaves the helper and fails the test.
template <class T>
bool decodes(std::string_view text) {
    try {
        bedrock::JSONDecoder().decode<T>(text);
        return true;
    } catch (const bedrock::DecodingError&) {
        return false;
    }
}

// The empty type_identity argument selects the overload for E, because C++ cannot choose an
// overload by its return type. Text that names no case gives an empty optional.
template <class E>
std::optional<E> raw(std::string_view text) {
    return fromRawValue(std::type_identity<E>{}, text);
}

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { installTestConfiguration(); }
};

TEST_F(MessagesTest, EnumerationsTravelAsTheirCaseNames) {
    // Each pair is tested three ways: case to name, name to case, and through a signed message
    // carrying the case. A renamed case therefore fails here even if both directions were changed
    // together, as the names are spelled out.
    for (auto [value, text] : std::vector<std::pair<LaunchTransition, std::string>>{
             {LaunchTransition::crossFadeKeepOpen, "crossFadeKeepOpen"},
             {LaunchTransition::crossFadeTimerNotification, "crossFadeTimerNotification"},
             {LaunchTransition::defaultOpenURL, "defaultOpenURL"},
             {LaunchTransition::minimizeAndOpenURL, "minimizeAndOpenURL"},
             {LaunchTransition::companion, "companion"}}) {
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(raw<LaunchTransition>(text), value);
        EXPECT_EQ(FirstLaunchResponse::fromJWT(FirstLaunchResponse(value).createJWT()).transition, value);
    }
    for (auto [value, text] :
         std::vector<std::pair<Folian::State, std::string>>{{Folian::State::willHide, "willHide"},
                                                            {Folian::State::willShow, "willShow"},
                                                            {Folian::State::didHide, "didHide"},
                                                            {Folian::State::didShow, "didShow"},
                                                            {Folian::State::didTapStatusBar, "didTapStatusBar"}}) {
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(raw<Folian::State>(text), value);
        EXPECT_EQ(StateNotificationRequest::fromJWT(StateNotificationRequest(value).createJWT()).state, value);
    }
    EXPECT_EQ(rawValue(AppExitDestination::quit), "quit");

    // Near misses show that the match is exact: case matters, surrounding spaces are not trimmed,
    // and empty text gives no case instead of a default.
    for (const char* text : {"Companion", " companion", "companion ", "COMPANION", ""})
        EXPECT_FALSE(raw<LaunchTransition>(text)) << text;
    for (const char* text : {"didtapstatusbar", "WillShow", "willShow "})
        EXPECT_FALSE(raw<Folian::State>(text)) << text;
    EXPECT_FALSE(raw<AppExitDestination>("Quit"));
}

TEST_F(MessagesTest, FirstLaunchMessages) {
    // A false flag is still written out, so a reader can tell it from an absent one.
    EXPECT_EQ(json(FirstLaunchRequest(false)), bedrock::Value(bedrock::Dictionary{{"isFirstLaunch", false}}));
    EXPECT_EQ(FirstLaunchRequest::fromJWT(FirstLaunchRequest(true).createJWT()), FirstLaunchRequest(true));
    EXPECT_EQ(FirstLaunchRequest::key, "Folian.LaunchParams");
    EXPECT_EQ(FirstLaunchResponse::key, "Folian.LaunchResponse");

    // Unknown members are ignored. "iss" is a registered JWT claim, so such claims may stand
    // beside the message's own fields without disturbing decoding.
    EXPECT_TRUE(decodes<FirstLaunchResponse>(R"({"transition":"companion","iss":"x","other":1})"));
    // One malformed input with the kind of error it must produce.
    struct Case {
        const char* json;
        bedrock::DecodingError::Kind kind;
    };
    // The three inputs separate the ways one field can fail: absent, a string that names no case,
    // and a value that is no string at all. The number 4 is reported as a type mismatch, not as an
    // unknown case.
    for (const Case& c :
         std::vector<Case>{{"{}", bedrock::DecodingError::Kind::keyNotFound},
                           {R"({"transition":"Companion"})", bedrock::DecodingError::Kind::dataCorrupted},
                           {R"({"transition":4})", bedrock::DecodingError::Kind::typeMismatch}}) {
        try {
            bedrock::JSONDecoder().decode<FirstLaunchResponse>(std::string_view(c.json));
            // Reached when decoding wrongly succeeds; without it such an input would pass
            // unnoticed. The failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << c.json;
        } catch (const bedrock::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
        }
    }
    // The number 1 does not stand in for true, and in the next check a missing flag is an error
    // instead of counting as false.
    EXPECT_FALSE(decodes<FirstLaunchRequest>(R"({"isFirstLaunch":1})"));
    EXPECT_FALSE(decodes<FirstLaunchRequest>("{}"));
}

TEST_F(MessagesTest, ExtensionMessagesJSON) {
    // The request's kind is written beside its own fields under "requestType"; requests without
    // fields consist of that one member.
    EXPECT_EQ(
        json(StateNotificationRequest(Folian::State::didTapStatusBar)),
        bedrock::Value(bedrock::Dictionary{{"requestType", "StateNotificationRequest"}, {"state", "didTapStatusBar"}}));
    EXPECT_EQ(json(AppExtensionRequest()), bedrock::Value(bedrock::Dictionary{{"requestType", "AppRequest"}}));
    EXPECT_EQ(json(AppResetExtensionRequest()),
              bedrock::Value(bedrock::Dictionary{{"requestType", "AppResetRequest"}}));
    EXPECT_EQ(json(AppPricingReloadExtensionRequest()),
              bedrock::Value(bedrock::Dictionary{{"requestType", "AppPricingReloadRequest"}}));
    EXPECT_EQ(json(TransitionExtensionRequest()),
              bedrock::Value(bedrock::Dictionary{{"requestType", "TransitionRequest"}}));
    // The interval is given as the integer 120 and encoded as the real 120.0.
    EXPECT_EQ(json(UserInteractionTimerExtensionRequest(120)),
              bedrock::Value(bedrock::Dictionary{{"requestType", "TimerRequest"}, {"timerInterval", 120.0}}));
    // Text holding digits is not converted to a number.
    EXPECT_FALSE(decodes<UserInteractionTimerExtensionRequest>(R"({"timerInterval":"120"})"));
    // The top level must be an object even for a request with no fields to read. The empty object
    // in the next check is accepted, so decoding this type directly does not require
    // "requestType".
    EXPECT_FALSE(decodes<AppExtensionRequest>("[1]"));
    EXPECT_TRUE(decodes<AppExtensionRequest>("{}"));

    // Responses without fields: {} out, anything in.
    const bedrock::Value empty{bedrock::Dictionary{}};
    EXPECT_EQ(json(AppResetExtensionResponse()), empty);
    EXPECT_EQ(json(AppPricingReloadExtensionResponse()), empty);
    EXPECT_EQ(json(UserInteractionTimerExtensionResponse()), empty);
    EXPECT_EQ(json(StateNotificationResponse()), empty);
    for (const char* text : {"{}", R"({"x":1})"}) {
        EXPECT_TRUE(decodes<AppResetExtensionResponse>(text));
        EXPECT_TRUE(decodes<AppPricingReloadExtensionResponse>(text));
        EXPECT_TRUE(decodes<UserInteractionTimerExtensionResponse>(text));
        EXPECT_TRUE(decodes<StateNotificationResponse>(text));
    }

    // Unlike the empty responses above, this one has a required field: a wrong case, an unknown
    // destination and a missing member are all refused.
    EXPECT_TRUE(decodes<AppExtensionResponse>(R"({"destination":"quit"})"));
    for (const char* text : {R"({"destination":"Quit"})", R"({"destination":"home"})", "{}"})
        EXPECT_FALSE(decodes<AppExtensionResponse>(text)) << text;
}

TEST_F(MessagesTest, EveryMessageRoundTripsThroughItsToken) {
    EXPECT_EQ(AppExtensionRequest::fromJWT(AppExtensionRequest().createJWT()), AppExtensionRequest());
    EXPECT_EQ(AppExtensionResponse::fromJWT(AppExtensionResponse(AppExitDestination::quit).createJWT()).destination,
              AppExitDestination::quit);
    // Where a check only expects no exception, it proves that the token can be made and read back,
    // not that the two messages are equal.
    EXPECT_NO_THROW(AppResetExtensionRequest::fromJWT(AppResetExtensionRequest().createJWT()));
    EXPECT_NO_THROW(AppPricingReloadExtensionRequest::fromJWT(AppPricingReloadExtensionRequest().createJWT()));
    EXPECT_NO_THROW(AppPricingReloadExtensionResponse::fromJWT(AppPricingReloadExtensionResponse().createJWT()));
    EXPECT_NO_THROW(TransitionExtensionRequest::fromJWT(TransitionExtensionRequest().createJWT()));
    EXPECT_EQ(
        TransitionExtensionResponse::fromJWT(TransitionExtensionResponse(LaunchTransition::defaultOpenURL).createJWT()),
        TransitionExtensionResponse(LaunchTransition::defaultOpenURL));
    // Built once from an integer and once from a real, so equality also shows that 120 survives
    // the token as 120.0.
    EXPECT_EQ(UserInteractionTimerExtensionRequest::fromJWT(UserInteractionTimerExtensionRequest(120).createJWT()),
              UserInteractionTimerExtensionRequest(120.0));
    EXPECT_NO_THROW(
        UserInteractionTimerExtensionResponse::fromJWT(UserInteractionTimerExtensionResponse().createJWT()));
    EXPECT_NO_THROW(StateNotificationResponse::fromJWT(StateNotificationResponse().createJWT()));
}

TEST_F(MessagesTest, RequestKinds) {
    // The lookup result is compared directly with a kind; an empty result would compare unequal
    // and fail the check.
    EXPECT_EQ(ExtensionRequestType::fromRawValue("AppRequest"), ExtensionRequestType::appRequest);
    for (const char* text : {"apprequest", "AppRequest ", "", "Request"})
        EXPECT_FALSE(ExtensionRequestType::fromRawValue(text)) << text;
    // Two separate lookups of the same text give equal kinds.
    EXPECT_EQ(*ExtensionRequestType::fromRawValue("TimerRequest"), *ExtensionRequestType::fromRawValue("TimerRequest"));
    EXPECT_NE(ExtensionRequestType::appRequest, ExtensionRequestType::appResetRequest);
    // A kind is encoded as a bare JSON string, not as an object. In the decoding checks below, the
    // inner quotation marks belong to the JSON text.
    EXPECT_EQ(json(ExtensionRequestType::timerRequest), bedrock::Value("TimerRequest"));
    EXPECT_EQ(bedrock::JSONDecoder().decode<ExtensionRequestType>(std::string_view(R"("AppResetRequest")")),
              ExtensionRequestType::appResetRequest);
    EXPECT_FALSE(decodes<ExtensionRequestType>(R"("Nope")"));

    // These pairings are checked at compile time, so a request tied to the wrong response stops
    // the build instead of failing a test.
    static_assert(std::is_same_v<AppExtensionRequest::Response, AppExtensionResponse>);
    static_assert(std::is_same_v<AppPricingReloadExtensionRequest::Response, AppPricingReloadExtensionResponse>);
    static_assert(std::is_same_v<AppResetExtensionRequest::Response, AppResetExtensionResponse>);
    static_assert(std::is_same_v<TransitionExtensionRequest::Response, TransitionExtensionResponse>);
    static_assert(
        std::is_same_v<UserInteractionTimerExtensionRequest::Response, UserInteractionTimerExtensionResponse>);
    static_assert(std::is_same_v<StateNotificationRequest::Response, StateNotificationResponse>);

    // Each kind maps to its request type, which decodes its own tokens.
    struct Row {
        const char* raw;
        AnyExtensionRequest request;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each row brings its own test for the concrete type.
        bool (*isType)(const AnyExtensionRequestType&);
    };
    // A new kind needs a row here to be covered; the loop below checks only what is listed.
    const std::vector<Row> rows = {
        {"AppRequest", AnyExtensionRequest(AppExtensionRequest()),
         [](auto& t) { return t.template is<AppExtensionRequest>(); }},
        {"AppPricingReloadRequest", AnyExtensionRequest(AppPricingReloadExtensionRequest()),
         [](auto& t) { return t.template is<AppPricingReloadExtensionRequest>(); }},
        {"AppResetRequest", AnyExtensionRequest(AppResetExtensionRequest()),
         [](auto& t) { return t.template is<AppResetExtensionRequest>(); }},
        {"TransitionRequest", AnyExtensionRequest(TransitionExtensionRequest()),
         [](auto& t) { return t.template is<TransitionExtensionRequest>(); }},
        {"TimerRequest", AnyExtensionRequest(UserInteractionTimerExtensionRequest(120)),
         [](auto& t) { return t.template is<UserInteractionTimerExtensionRequest>(); }},
        {"StateNotificationRequest", AnyExtensionRequest(StateNotificationRequest(Folian::State::willShow)),
         [](auto& t) { return t.template is<StateNotificationRequest>(); }},
    };
    for (const Row& row : rows) {
        auto kind = ExtensionRequestType::fromRawValue(row.raw);
        // Fatal, because the lines below dereference the kind.
        ASSERT_TRUE(kind) << row.raw;
        EXPECT_EQ(row.request.requestType(), *kind);
        AnyExtensionRequestType type = kind->associatedRequestType();
        EXPECT_TRUE(row.isType(type)) << row.raw;
        // The token is written by the wrapped request and read by the type found from the kind's
        // name alone. Getting the same kind back shows that both routes agree.
        EXPECT_EQ(type.fromJWT(row.request.createJWT()).requestType(), *kind) << row.raw;
    }
    // Goes one step further than the table by checking a field: 42 goes in and 42.0 must come out
    // of the wrapped request.
    auto timer = ExtensionRequestType::timerRequest.associatedRequestType().fromJWT(
        UserInteractionTimerExtensionRequest(42).createJWT());
    // as gives a pointer to the concrete request, or null when the wrapper holds another type, as
    // the last of these checks shows. This one is fatal because the next line dereferences the
    // pointer.
    ASSERT_NE(timer.as<UserInteractionTimerExtensionRequest>(), nullptr);
    EXPECT_EQ(timer.as<UserInteractionTimerExtensionRequest>()->timerInterval, 42.0);
    EXPECT_EQ(timer.as<AppExtensionRequest>(), nullptr);

    auto error = ExtensionRequestType::Error::fromRawValue("unknownRequestType");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExtensionRequestType::Error::unknownRequestType);
    // The description is the case name itself, not a sentence.
    EXPECT_EQ(error->localizedDescription(), "unknownRequestType");
    EXPECT_EQ(ExtensionRequestType::Error::fromRawValue("unknownResponseType")->errorCase(),
              ExtensionRequestType::Error::unknownResponseType);
    EXPECT_FALSE(ExtensionRequestType::Error::fromRawValue("UnknownRequestType"));
}

TEST_F(MessagesTest, EnvelopeHoldsTheTokenAndTheKind) {
    bedrock::Data envelope = TransitionExtensionRequest().extensionAttachment();
    std::string text(envelope.begin(), envelope.end());
    // The envelope must be compact JSON: find_first_of looks for either a space or a newline
    // anywhere in it.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    bedrock::Value value = bedrock::json::parse(text);
    ASSERT_TRUE(value.isDictionary());
    // Exactly two members, "type" and "jwt"; an added member would break this check.
    EXPECT_EQ(value.asDictionary()->keys().size(), 2u);
    EXPECT_EQ(*value.get("type")->asText(), "TransitionRequest");
    TransitionExtensionRequest decoded = TransitionExtensionRequest::fromJWT(*value.get("jwt")->asText());
    EXPECT_EQ(decoded.requestType().rawValue(), "TransitionRequest");

    // A request that cannot be signed makes no envelope; its error comes through as it was.
    UserInteractionTimerExtensionRequest bad(std::numeric_limits<double>::infinity());
    std::string expected;
    // JSON has no notation for infinity, so signing fails. This first attempt records the message,
    // and the envelope attempt must then fail with the same one, which avoids fixing its wording
    // here.
    try {
        bad.createJWT();
    } catch (const JWTError& error) {
        expected = error.message();
    }
    try {
        bad.extensionAttachment();
        ADD_FAILURE() << "an envelope was made";
    } catch (const JWTError& error) {
        EXPECT_EQ(error.message(), expected);
    }
}

}  // namespace
}  // namespace foliankit
