/*
 * Pins down how messages become signed tokens and come back, and what makes either direction fail.
 * Tokens come from createJWT() or from signedToken(), which signs any JSON and so can build the
 * ones to be refused; fromJWT() then gives the message or throws a JWTError whose text is
 * compared. Key, issuer and clock are shared by the whole process: one fixture installs the test
 * configuration, the other clears it so that it is loaded from a file, and both clean up after
 * themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <thread>

#include "CryptoFault.hpp"
#include "FolianKit/ExtensionMessages.hpp"
#include "FolianKit/FirstLaunchResponse.hpp"
#include "FolianKit/JWTConfiguration.hpp"
#include "FolianTestSupport.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Paths.hpp"
#include "TestSupport.hpp"

namespace foliankit {
namespace {

using namespace foliankit::testing;

// Compared byte for byte after encoding, so member order and the absence of spaces matter here and
// in kTimerClaims.
const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";
// iss comes last and 120 has no fraction, as the library writes them. kTestIssuer is an inline
// variable defined earlier in this translation unit, so it is initialised before this text.
const std::string kTimerClaims = R"({"requestType":"TimerRequest","timerInterval":120,"iss":")" + kTestIssuer + R"("})";

class JWTCodingTest : public ::testing::Test {
protected:
    void SetUp() override { installTestConfiguration(); }
    void TearDown() override { orbis::Clock::setCurrent(nullptr); }

    // Gives the JWTError's text, or "decoded" when the token is accepted, so a token let through
    // shows up as a mismatch. Other exception types are not caught here and fail the test.
    template <class T>
    static std::string decodeFailure(const std::string& token) {
        try {
            T::fromJWT(token);
        } catch (const JWTError& error) {
            return error.message();
        }
        return "decoded";
    }
};

TEST_F(JWTCodingTest, TimerRequestTokenIsExactlyHeaderClaimsAndHS256Signature) {
    std::string token = UserInteractionTimerExtensionRequest(120).createJWT();

    // Signed independently with the same key: the library's token is byte for byte the same.
    EXPECT_EQ(token, signedToken(kHeader, kTimerClaims, kTestKey));
    // The literal owes nothing to signedToken() or its encoder, so a change there cannot shift the
    // expected value along with the token.
    EXPECT_EQ(token,
              "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyZXF1ZXN0VHlwZSI6IlRpbWVyUmVxdWVzdCIsInRpbWVySW50ZXJ2YWwiOjEy"
              "MCwiaXNzIjoi8J-Pt3Rlc3QtaXNzdWVyLTAxIn0.NGywWOy-Ux7Z4FDQXQ5NamMwA4o_1vuToJAL1Sueekc");
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."),
              std::string::npos);

    bedrock::Value claims = segmentJSON(token, 1);
    ASSERT_TRUE(claims.isDictionary());
    EXPECT_EQ(claims.asDictionary()->size(), 3u);
    EXPECT_EQ(*claims.get("requestType")->asText(), "TimerRequest");
    EXPECT_TRUE(claims.get("timerInterval")->isInteger());
    EXPECT_EQ(*claims.get("timerInterval")->asInteger(), 120);
    EXPECT_EQ(*claims.get("iss")->asText(), kTestIssuer);
}

TEST_F(JWTCodingTest, RefusedTokensSayWhy) {
    std::string good = UserInteractionTimerExtensionRequest(120).createJWT();
    std::vector<std::string> parts = segments(good);
    std::string otherKey, otherIssuer;
    // withConfiguration() puts the test configuration back, so these tokens are made under another
    // key or issuer but judged under the test ones.
    withConfiguration(kOtherKey, kTestIssuer,
                      [&] { otherKey = UserInteractionTimerExtensionRequest(120).createJWT(); });
    withConfiguration(kTestKey, "someone-else",
                      [&] { otherIssuer = UserInteractionTimerExtensionRequest(120).createJWT(); });
    std::string tampered =
        parts[0] + "." + base64URL(R"({"requestType":"TimerRequest","timerInterval":1,"iss":")" + kTestIssuer + "\"}") +
        "." + parts[2];

    struct Case {
        const char* name;
        std::string token;
        // Signature text that is cut short or holds a '+' gets the same reason as a wrong one,
        // while a padded header is reported as not base64url. The cut leaves 41 of the 43
        // characters that a 32-byte HMAC takes.
        const char* reason;
    };
    // A header that is not JSON is reported although its signature could not match either, so the
    // header is judged before the signature. An algorithm other than HS256 is refused even when
    // the HMAC is right. The payload and issuer cases are properly signed, which leaves the named
    // fault as the only reason.
    const std::vector<Case> cases = {
        {"signed with another key", otherKey, "The token's signature does not verify."},
        {"payload changed after signing", tampered, "The token's signature does not verify."},
        {"signature cut short", good.substr(0, good.size() - 2), "The token's signature does not verify."},
        {"another issuer", otherIssuer, "The token's issuer is missing or differs."},
        {"no issuer", signedToken(kHeader, R"({"timerInterval":120})", kTestKey),
         "The token's issuer is missing or differs."},
        {"issuer not a text", signedToken(kHeader, R"({"timerInterval":120,"iss":7})", kTestKey),
         "The token's issuer is missing or differs."},
        {"HS512 header", signedToken(R"({"alg":"HS512","typ":"JWT"})", kTimerClaims, kTestKey),
         "The token's algorithm is not HS256."},
        {"alg none, unsigned", base64URL(R"({"alg":"none"})") + "." + base64URL(kTimerClaims) + ".",
         "The token's algorithm is not HS256."},
        {"alg none, signed", signedToken(R"({"alg":"none"})", kTimerClaims, kTestKey),
         "The token's algorithm is not HS256."},
        {"lower-case alg", signedToken(R"({"alg":"hs256"})", kTimerClaims, kTestKey),
         "The token's algorithm is not HS256."},
        {"no alg", signedToken(R"({"typ":"JWT"})", kTimerClaims, kTestKey), "The token's algorithm is not HS256."},
        {"critical extension", signedToken(R"({"alg":"HS256","crit":["exp"]})", kTimerClaims, kTestKey),
         "The token names critical extensions that are not supported."},
        {"empty text", "", "The text is not a token of three segments."},
        {"two segments", parts[0] + "." + parts[1], "The text is not a token of three segments."},
        {"four segments", good + ".x", "The text is not a token of three segments."},
        {"padded header", parts[0] + "=." + parts[1] + "." + parts[2], "The token's header is not base64url text."},
        {"standard base64 character", parts[0] + "." + parts[1] + "." + parts[2].substr(1) + "+",
         "The token's signature does not verify."},
        {"header not JSON", base64URL("alg=HS256") + "." + parts[1] + "." + parts[2],
         "The token's header is not JSON."},
        {"header an array", base64URL("[1]") + "." + parts[1] + "." + parts[2],
         "The token's header is not a JSON object."},
        {"payload an array", signedToken(kHeader, R"(["iss"])", kTestKey), "The token's payload is not a JSON object."},
        {"empty payload", signedToken(kHeader, "", kTestKey), "The token's payload is not base64url text."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeFailure<UserInteractionTimerExtensionRequest>(c.token),
                  std::string("Couldn't decode token - ") + c.reason)
            << c.name;
    }
}

// A signature libcrypto refuses to compute neither signs nor verifies a token.
TEST_F(JWTCodingTest, ARefusedSignatureSaysSo) {
    // Signed before the fault is placed, as signing fails once it is in force.
    const std::string good = UserInteractionTimerExtensionRequest(120).createJWT();
    vitrine::testing::CryptoFault fault(vitrine::testing::refuseHMAC);
    const std::string reason = "The signature could not be computed: HMAC-SHA256 failed: HMAC refused.";
    try {
        UserInteractionTimerExtensionRequest(120).createJWT();
        ADD_FAILURE() << "signed";
    } catch (const std::exception& error) {
        // This is the bare reason, without the "Couldn't create token - " that configuration
        // failures carry; decoding does put its own prefix in front.
        EXPECT_EQ(error.what(), reason);
    }
    EXPECT_EQ(decodeFailure<UserInteractionTimerExtensionRequest>(good), "Couldn't decode token - " + reason);
}

TEST_F(JWTCodingTest, TimeClaimsAreCheckedWithoutLeewayAndTokensWithoutThemNeverExpire) {
    auto clock = std::make_shared<orbis::ManualClock>(orbis::Date::fromUnix(1'700'000'000));
    orbis::Clock::setCurrent(clock);
    // Tokens with time claims are signed by hand, as the request itself writes none; extra is
    // pasted in as JSON members without a trailing comma.
    auto withClaims = [](const std::string& extra) {
        return signedToken(kHeader, R"({"timerInterval":120,"iss":")" + kTestIssuer + "\"," + extra + "}", kTestKey);
    };
    std::string token = UserInteractionTimerExtensionRequest(120).createJWT();

    // A token is accepted when nbf <= now < exp. With now at 1700000000, an exp of the same second
    // has run out and an nbf one second ahead has not begun, while exp 1700000001 with nbf
    // 1700000000 passes below.
    EXPECT_EQ(decodeFailure<UserInteractionTimerExtensionRequest>(withClaims(R"("exp":1700000000)")),
              "Couldn't decode token - The token has expired.");
    EXPECT_EQ(decodeFailure<UserInteractionTimerExtensionRequest>(withClaims(R"("nbf":1700000001)")),
              "Couldn't decode token - The token is not valid yet.");
    EXPECT_EQ(decodeFailure<UserInteractionTimerExtensionRequest>(withClaims(R"("exp":"soon")")),
              "Couldn't decode token - The token's expiry is not a number.");
    EXPECT_EQ(
        UserInteractionTimerExtensionRequest::fromJWT(withClaims(R"("exp":1700000001,"nbf":1700000000)")).timerInterval,
        120.0);

    // Ten years later the token still decodes, as createJWT() gave it no time claims.
    clock->advance(std::chrono::hours(24 * 365 * 10));
    EXPECT_EQ(UserInteractionTimerExtensionRequest::fromJWT(token).timerInterval, 120.0);
}

TEST_F(JWTCodingTest, ValuesComeBackFromTheirClaims) {
    // Numbers: whole reals travel as integers, fractions unchanged.
    EXPECT_EQ(UserInteractionTimerExtensionRequest::fromJWT(UserInteractionTimerExtensionRequest(2.5).createJWT())
                  .timerInterval,
              2.5);
    EXPECT_EQ(*segmentJSON(UserInteractionTimerExtensionRequest(2.5).createJWT(), 1).get("timerInterval")->asReal(),
              2.5);

    // A field-less message is the issuer alone, and decodes back.
    std::string empty = AppResetExtensionResponse().createJWT();
    EXPECT_EQ(segmentJSON(empty, 1), bedrock::Value(bedrock::Dictionary{{"iss", kTestIssuer}}));
    EXPECT_NO_THROW(AppResetExtensionResponse::fromJWT(empty));

    // Extra claims are ignored; a request never reads its kind back.
    EXPECT_EQ(
        TransitionExtensionResponse::fromJWT(
            signedToken(kHeader, R"({"transition":"companion","extra":[1,2],"iss":")" + kTestIssuer + "\"}", kTestKey))
            .transition,
        LaunchTransition::companion);
    // Once with the kind of another request and once with none: both decode, and requestType()
    // still reports the type's own kind.
    for (const char* kind : {R"("requestType":"TimerRequest",)", ""}) {
        std::string token = signedToken(
            kHeader, std::string("{") + kind + R"("state":"didShow","iss":")" + kTestIssuer + "\"}", kTestKey);
        StateNotificationRequest request = StateNotificationRequest::fromJWT(token);
        EXPECT_EQ(request.requestType(), ExtensionRequestType::stateNotificationRequest);
        EXPECT_EQ(request.state, Folian::State::didShow);
    }
}

TEST_F(JWTCodingTest, ClaimsThatMakeNoValueAndValuesThatMakeNoJSON) {
    // members needs its own trailing comma, since iss follows; an empty text gives iss alone.
    auto claims = [](const std::string& members) {
        return signedToken(kHeader, "{" + members + R"("iss":")" + kTestIssuer + "\"}", kTestKey);
    };
    // These tokens pass the signature and issuer checks, so the failure comes from building the
    // message and has another prefix. A missing claim and one of the wrong type are told apart,
    // and the text "120" is not converted to a number.
    EXPECT_EQ(decodeFailure<UserInteractionTimerExtensionRequest>(claims("")),
              "Failure decoding jwt token data to self - The data could not be read because it is missing.");
    EXPECT_EQ(decodeFailure<UserInteractionTimerExtensionRequest>(claims(R"("timerInterval":"120",)")),
              "Failure decoding jwt token data to self - The data could not be read because it is not in the correct "
              "format.");
    EXPECT_EQ(decodeFailure<FirstLaunchResponse>(claims(R"("transition":"Companion",)")),
              "Failure decoding jwt token data to self - The data could not be read because it is not in the correct "
              "format.");

    // JSON has no number for infinity or NaN, so encoding has to fail before there is anything to
    // sign.
    for (double notFinite : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            UserInteractionTimerExtensionRequest(notFinite).createJWT();
            ADD_FAILURE() << "a non-finite interval made a token";
        } catch (const JWTError& error) {
            EXPECT_EQ(error.message().rfind("Failure encoding json - ", 0), 0u) << error.message();
        }
    }
}

TEST_F(JWTCodingTest, ConcurrentSigningAndVerifying) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Each thread and round has its own interval, from 0.5 to 3099.5, so a token mixed
                // up between threads would come back with another value. Halves are exact in a
                // double, which lets == be used.
                double interval = t * 1000 + i + 0.5;
                auto token = UserInteractionTimerExtensionRequest(interval).createJWT();
                if (UserInteractionTimerExtensionRequest::fromJWT(token).timerInterval == interval) ++good;
            }
        });
    }
    // The count is final only after the joins, which also keep the captured locals alive for as
    // long as the threads use them.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 400);
}

// The configuration file: private to its owner, never quoted in errors.
class JWTConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = orbis::paths::configuration() / std::string(JWTConfiguration::fileName);
        // With no current configuration, the next token made or read loads it from the file.
        JWTConfiguration::setCurrent(std::nullopt);
    }
    void TearDown() override {
        // The test may have removed the file already, which remove() accepts. The test
        // configuration is then put back for tests that rely on one.
        std::filesystem::remove(file_);
        installTestConfiguration();
    }

    // Key and issuer go into the XML unescaped, so they must not hold '<' or '&'. chmod sets the
    // exact mode after writing, whatever the umask is.
    void write(const std::string& key, const std::string& issuer, mode_t mode) {
        vitrine::testing::writeFile(file_,
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                    "<key>JWTSecretKey</key><string>" +
                                        key +
                                        "</string>"
                                        "<key>JWTIssuer</key><string>" +
                                        issuer + "</string></dict></plist>\n");
        ::chmod(file_.c_str(), mode);
        JWTConfiguration::setCurrent(std::nullopt);
    }

    static std::string creationFailure() {
        try {
            AppResetExtensionRequest().createJWT();
        } catch (const JWTError& error) {
            return error.message();
        }
        return "created";
    }

    static std::string decodeFailureOf(const std::string& token) {
        try {
            UserInteractionTimerExtensionRequest::fromJWT(token);
        } catch (const JWTError& error) {
            return error.message();
        }
        return "decoded";
    }

    std::filesystem::path file_;
};

TEST_F(JWTConfigurationTest, KeyAndIssuerComeFromAPrivateFile) {
    write(kTestKey, kTestIssuer, 0600);
    std::string token = UserInteractionTimerExtensionRequest(120).createJWT();
    // Equality with a token signed under kTestKey shows that both key and issuer came from the
    // file. The key is exactly 32 bytes, the shortest length accepted.
    EXPECT_EQ(token, signedToken(kHeader, kTimerClaims, kTestKey));

    struct Case {
        const char* name;
        std::string key;
        mode_t mode;
        const char* expected;
    };
    // Each case breaks one rule only: the first two have a good key, the third has mode 0600 but a
    // key of 9 bytes.
    const std::vector<Case> refused = {
        {"readable by the group", kTestKey, 0640, "must be readable by its owner only"},
        {"readable by everyone", kTestKey, 0644, "must be readable by its owner only"},
        {"short key", "short-key", 0600, "The token key must be at least 32 bytes long"},
    };
    for (const Case& c : refused) {
        write(c.key, kTestIssuer, c.mode);
        std::string message = creationFailure();
        EXPECT_EQ(message.rfind("Couldn't create token - ", 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(message.find(c.key), std::string::npos) << c.name << ": the key is quoted";
        // The token was made while the file was good, so its refusal comes from the configuration
        // and not from the token itself.
        EXPECT_EQ(decodeFailureOf(token).rfind("Couldn't decode token - ", 0), 0u) << c.name;
    }

    std::filesystem::remove(file_);
    JWTConfiguration::setCurrent(std::nullopt);
    EXPECT_NE(creationFailure().find("Cannot open"), std::string::npos);
}

// The development sample that scripts/run installs is accepted as it is.
TEST(JWTConfigurationSampleTest, TheShippedSampleIsAUsableConfiguration) {
    // testSourceDir() is FolianKit/tests.
    auto root = vitrine::testing::testSourceDir().parent_path().parent_path();
    // The configuration must be private to its owner, so the mode is set on a copy and the file in
    // the source tree keeps its own.
    vitrine::testing::TemporaryDirectory folder;
    auto file = folder / "FolianKit.plist";
    vitrine::testing::writeFile(file,
                                vitrine::testing::readFile(root / "scripts/sample-configuration/FolianKit.plist"));
    ::chmod(file.c_str(), 0600);
    JWTConfiguration sample = JWTConfiguration::fromFile(file);
    EXPECT_GE(sample.secretKey().size(), JWTConfiguration::minimumKeyLength);
    EXPECT_EQ(sample.issuer(), "vitrine-development");
}

}  // namespace
}  // namespace foliankit
