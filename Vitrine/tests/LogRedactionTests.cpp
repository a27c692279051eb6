// Secrets planted through every road into the log (the app's logger, the
// debug output of a request, an answer's body in an error) never reach the
// log store or the staff export whole.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "BedrockValue/Base64.hpp"
#include "BedrockValue/Coding.hpp"
#include "Chronicle/Logger.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
#include "Fetchwell/JSONResponse.hpp"
#include "FetchwellAnswer.hpp"
#include "LoopbackServer.hpp"
#include "TestSupport.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Utilities/LogExport.hpp"

namespace vitrine {
namespace {

namespace fs = std::filesystem;
using vitrine::testing::answer;

enum class Shape {
    jsonMember,
    jsonNumber,
    queryParameter,
    formField,
    jsonInString,
    headerLine,
    element,
    propertyListMember,
    bare,
};

struct Planted {
    Shape shape;
    const char* name;    // the member, parameter or header name
    std::string secret;  // never seen whole after logging
    std::string shown;   // the value as planted, holding the secret

    // The secret as text of its shape.
    std::string text() const {
        switch (shape) {
            case Shape::jsonMember:
                return R"({"device":"C02","items":[1,2],")" + std::string(name) + R"(":")" + shown + R"("})";
            case Shape::jsonNumber:
                return R"({"store":"R001",")" + std::string(name) + R"(":)" + shown + "}";
            case Shape::queryParameter:
                return "/devices?page=0&" + std::string(name) + "=" + shown + "&size=50";
            case Shape::formField:
                return "ssid=Shop+Floor&" + std::string(name) + "=" + shown + "&hidden=false";
            case Shape::jsonInString:
                return R"({"payload":"{\")" + std::string(name) + R"(\":\")" + shown + R"(\"}"})";
            case Shape::headerLine:
                return std::string(name) + ": " + shown;
            case Shape::element:
                return "<settings><" + std::string(name) + ">" + shown + "</" + name + "></settings>";
            case Shape::propertyListMember:
                return "<dict><key>" + std::string(name) + "</key>\n\t<string>" + shown + "</string></dict>";
            case Shape::bare:
                return shown;
        }
        return {};
    }
};

const std::vector<Planted>& plantedSecrets() {
    static const std::vector<Planted> planted{
        {Shape::jsonMember, "token", "chk-7Hq2ZpX4mW9vL3", "chk-7Hq2ZpX4mW9vL3"},
        {Shape::jsonMember, "Authorization", "b3Rx9LmQ2wZt8Kp1", "Bearer b3Rx9LmQ2wZt8Kp1"},
        {Shape::jsonMember, "psk", "Shopfloor-PSK-5521", "Shopfloor-PSK-5521"},
        {Shape::jsonMember, "passphrase", "correct-horse-77", "correct-horse-77"},
        {Shape::jsonNumber, "staffPin", "48213597", "48213597"},
        {Shape::queryParameter, "access_token", "qT5rW8yU1iO4pA7s", "qT5rW8yU1iO4pA7s"},
        {Shape::queryParameter, "pin", "90417263", "90417263"},
        {Shape::formField, "psk", "Wifi-Secret-8812", "Wifi-Secret-8812"},
        {Shape::jsonInString, "passphrase", "nested-Pass-3390", "nested-Pass-3390"},
        {Shape::headerLine, "X-Quillon-HMAC-Digest", "dGhpcy1pcy1hLWRpZ2VzdA==", "dGhpcy1pcy1hLWRpZ2VzdA=="},
        {Shape::headerLine, "X-Signature", "sig-Mx4Nq7Bv2Cz9", "sig-Mx4Nq7Bv2Cz9"},
        {Shape::headerLine, "Authorization", "h4Yt6Re2Wq8Ui0Op", "Bearer h4Yt6Re2Wq8Ui0Op"},
        // quoted parameters, encoded, escaped and run-together names, elements
        {Shape::headerLine, "Authorization", "c2f8d1e7a9b34c60",
         R"(Digest username="kiosk", realm="shop", response="c2f8d1e7a9b34c60")"},
        {Shape::queryParameter, "pass%77ord", "Enc-Pass-6621", "Enc-Pass-6621"},
        {Shape::queryParameter, "next", "Nested-Tok-4410", "%2Fcb%3Fpage%3D2%26token%3DNested-Tok-4410%26n%3D1"},
        {Shape::jsonMember, "pass\\u0077ord", "Esc-Pass-7302", "Esc-Pass-7302"},
        {Shape::jsonMember, "PassWord", "Camel-Pass-1187", "Camel-Pass-1187"},
        {Shape::formField, "wep_key0", "Wep-Key-0-9043", "Wep-Key-0-9043"},
        {Shape::formField, "sig", "Sig-Value-2291", "Sig-Value-2291"},
        {Shape::element, "password", "Elem-Pass-5518", "Elem-Pass-5518"},
        {Shape::propertyListMember, "PSK", "Plist-Psk-3384", "Plist-Psk-3384"},
        // no name to go by: a JSON Web Token and a private key, by their shape
        {Shape::jsonMember, "note", "Jwt-Sig-8856", "eyJhbGciOiJub25lIn0.e30.Jwt-Sig-8856"},
        {Shape::bare, "", "MIIEvQKey3095", "-----BEGIN PRIVATE KEY-----\nMIIEvQKey3095\n-----END PRIVATE KEY-----"},
    };
    return planted;
}

// Nothing secret: stays whole everywhere.
const char* const kOrdinaryTexts[] = {"Press any key to continue", "The token expired: signing in again",
                                      R"({"pinned":"yes","shipping":"2 days"})",
                                      R"({"tokens_used":512,"max_tokens":4096,"token_count":3,"cookies_enabled":true})",
                                      "<key>Campaigns</key><dict><key>SSID</key><string>Shop</string></dict>"};

struct Ignored : bedrock::JSONDecodable<Ignored> {
    static constexpr std::string_view typeName = "Ignored";
    static Ignored decode(bedrock::Decoder& decoder) {
        auto c = decoder.container();
        (void)c.decode<int>("count");
        return {};
    }
};

// The planted secret travels in the request: query, header or body.
struct PlantRequest : fetchwell::DataPostRequestable {
    std::string url;
    bedrock::Data body;
    fetchwell::HeaderDictionary headers;
    static fetchwell::Headers sharedHeaders() { return {}; }
};

// The planted secret comes back in an answer that does not decode.
struct PlantAnswerRequest : fetchwell::JSONGetRequestable<Ignored> {
    std::string url;
    static fetchwell::Headers sharedHeaders() { return {}; }
};

PlantRequest requestCarrying(const Planted& planted, const std::string& base) {
    PlantRequest request{.url = base + "/plant", .body = {}, .headers = {}};
    auto bytes = [](const std::string& text) { return bedrock::Data(text.begin(), text.end()); };
    switch (planted.shape) {
        case Shape::queryParameter:
            request.url = base + planted.text();
            break;
        case Shape::headerLine:
            request.headers = {{planted.name, planted.shown}};
            break;
        default:
            request.body = bytes(planted.text());
            break;
    }
    return request;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LogRedaction : public ::testing::Test {
protected:
    void SetUp() override {
        chronicle::Logger::setDatabaseFileURL(folder / "logs.sqlite");
        server.post("/plant.*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        server.get("/answer/([0-9]+)", [](const httplib::Request& request, httplib::Response& response) {
            const Planted& planted = plantedSecrets().at(std::stoul(request.matches[1].str()));
            response.set_content(planted.text(), "application/json");
            if (planted.shape == Shape::headerLine) response.set_header(planted.name, planted.shown);
        });
        server.start();
    }
    void TearDown() override {
        fetchwell::Fetchwell::verbosity = fetchwell::HTTPVerbosityLevel::none;
        chronicle::Logger::setDatabaseFileURL(std::nullopt);
    }

    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::LoopbackServer server;
};

TEST_F(LogRedaction, NoPlantedSecretReachesTheStoreOrTheExportWhole) {
    const auto& planted = plantedSecrets();
    fetchwell::Fetchwell::verbosity = fetchwell::HTTPVerbosityLevel::verbose;
    for (std::size_t i = 0; i < planted.size(); ++i) {
        const Planted& p = planted[i];
        const std::string mark = "plant " + std::to_string(i) + " ";
        // The app's logger: in the text and in the user info, as text and as bytes.
        const std::string text = p.text();
        logger().info(mark + "via logger\n" + text,
                      bedrock::Dictionary{{"detail", text}, {"bytes", bedrock::Data(text.begin(), text.end())}});
        // A request's debug output: its description logged, and the verbose exchange entry.
        const PlantRequest request = requestCarrying(p, server.baseURL());
        logger().debug(mark + "via request", bedrock::Dictionary{{"request", fetchwell::debugDescription(request)}});
        ASSERT_TRUE(answer(request)) << mark;
        // An answer's body in an error, logged as the services log failures.
        const auto response = answer(PlantAnswerRequest{.url = server.url("/answer/" + std::to_string(i))});
        ASSERT_TRUE(response && response->result.error()) << mark;
        logger().error(mark + "via error. " + response->result.error().message(),
                       bedrock::Dictionary{{"response", response->debugDescription()}});
    }
    fetchwell::Fetchwell::verbosity = fetchwell::HTTPVerbosityLevel::none;
    for (const char* text : kOrdinaryTexts) logger().info(text, bedrock::Dictionary{{"text", text}});

    // The store, entry by entry and as the database file.
    const auto entries = chronicle::Logger::entries();
    const std::string database = fileText(folder / "logs.sqlite");
    for (std::size_t i = 0; i < planted.size(); ++i) {
        SCOPED_TRACE(planted[i].text());
        for (const char* path : {"via logger", "via request", "via error"}) {
            const std::string mark = "plant " + std::to_string(i) + " " + path;
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [&](const chronicle::LogEntry& e) { return e.text.starts_with(mark); });
            ASSERT_NE(entry, entries.end()) << mark;
            std::string stored = entry->text + bedrock::json::serialize(bedrock::Value(*entry->userInfo));
            // Bytes are kept as Base64: read back as they were logged.
            if (const bedrock::Value* bytes = entry->userInfo->find("bytes")) {
                const auto data = bedrock::base64::decode(bytes->asText() ? *bytes->asText() : "");
                ASSERT_TRUE(data) << mark;
                stored.append(data->begin(), data->end());
            }
            EXPECT_EQ(stored.find(planted[i].secret), std::string::npos) << mark << ": " << stored;
            EXPECT_NE(stored.find("<redacted, "), std::string::npos) << mark << ": " << stored;
        }
        EXPECT_EQ(database.find(planted[i].secret), std::string::npos) << "the database file";
    }
    ASSERT_GE(entries.size(), planted.size() * 5) << "the verbose exchange entries are there too";

    // The staff export.
    const LogExportFiles files = LogExport::run(folder.path(), bedrock::Date::fromUnix(1574258585));
    const std::string csv = fileText(files.logFile);
    for (std::size_t i = 0; i < planted.size(); ++i) {
        EXPECT_EQ(csv.find(planted[i].secret), std::string::npos) << planted[i].text();
        EXPECT_EQ(csv.find(bedrock::base64::encode(planted[i].text())), std::string::npos) << planted[i].text();
        EXPECT_NE(csv.find("plant " + std::to_string(i) + " via error"), std::string::npos);
    }
    // Ordinary text stays whole, in the store and in the export (quotes doubled there).
    for (const char* text : kOrdinaryTexts) {
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const chronicle::LogEntry& e) {
            return e.text == text && e.userInfo == bedrock::Dictionary{{"text", text}};
        })) << text;
        std::string inCSV;
        for (const char* c = text; *c; ++c) inCSV += *c == '"' ? std::string("\"\"") : std::string(1, *c);
        EXPECT_NE(csv.find(inCSV), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace vitrine
