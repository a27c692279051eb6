/*
 * Checks the parts of the bridge that work without an exchange: building and reading the two URL
 * schemes, asking the platform about the catalog app, and the texts and codes of the error types.
 * The tables pair an input with the token or text expected from it. Only the facade tests touch
 * shared state, the installed catalog app double, and their fixture removes it after each test so
 * that the next one starts without it.
 */
#include <gtest/gtest.h>

#include "CatalogAppDouble.hpp"
#include "FolianKit/ExtensionError.hpp"
#include "FolianKit/Folian.hpp"
#include "FolianKit/FolianError.hpp"
#include "FolianKit/FolianURL.hpp"
#include "FolianKit/NotificationError.hpp"
#include "FolianKit/OpenURLError.hpp"
#include "FolianTestSupport.hpp"

namespace foliankit {
namespace {

using namespace foliankit::testing;

// The parse result is dereferenced unchecked, so only texts that parse may be passed in.
orbis::URL url(std::string_view text) {
    return *orbis::URL::parse(text);
}

TEST(FolianURLTest, TokenIsTheFirstQueryItemNamedJWT) {
    struct Case {
        const char* url;
        // nullopt means there is no token, while "" is a token that is present but empty.
        std::optional<std::string> token;
    };
    // Only the first item counts, so "x=1&jwt=abc" has no token. The name is matched by case,
    // "jwt=" gives "" but a bare "jwt" gives none, and "a%2Bb" is percent-decoded to "a+b".
    const std::vector<Case> cases = {
        {"vitrine://?jwt=abc&x=1", "abc"}, {"folian://?x=1&jwt=abc", std::nullopt}, {"vitrine://?jwt=", ""},
        {"vitrine://?jwt", std::nullopt},  {"vitrine://?JWT=abc", std::nullopt},    {"vitrine://", std::nullopt},
        {"vitrine://?", std::nullopt},     {"vitrine://settings?jwt=a%2Bb", "a+b"},
    };
    for (const Case& c : cases) EXPECT_EQ(jwt(url(c.url)), c.token) << c.url;

    EXPECT_EQ(folianURL().absoluteString(), "folian://");
    EXPECT_EQ(vitrineURL().absoluteString(), "vitrine://");
    EXPECT_EQ(folianURL("abc").absoluteString(), "folian://?jwt=abc");
    // The token has to be escaped when the URL is built: left raw, the item would end at '&' and
    // read back as "a".
    EXPECT_EQ(jwt(vitrineURL("a&b=c")), "a&b=c");

    EXPECT_TRUE(isFolianScheme(url("folian://anything?x=1")));
    // Schemes are matched by case, and a URL without a scheme is simply not a match.
    EXPECT_FALSE(isFolianScheme(url("Folian://")));
    EXPECT_FALSE(isFolianScheme(url("/folian")));
    EXPECT_TRUE(isVitrineScheme(url("vitrine://settings")));
    EXPECT_FALSE(isVitrineScheme(folianURL()));
}

class FolianFacadeTest : public ::testing::Test {
protected:
    void TearDown() override { CatalogAppDouble::uninstall(); }
};

TEST_F(FolianFacadeTest, WithoutTheCatalogAppNothingIsInstalled) {
    EXPECT_FALSE(Folian::isInstalled());
    EXPECT_EQ(Folian::appVersion(), std::nullopt);
    // These names are fixed and can be read without the app.
    EXPECT_EQ(Folian::extensionIdentifier, "com.kelda.vzr.Folian.extension");
    EXPECT_EQ(Folian::interactionTimeoutName(), "com.kelda.vzr.foliancore.interactiontimeout");
}

TEST_F(FolianFacadeTest, InstallationAndVersionAskThePlatformEachTime) {
    auto app = CatalogAppDouble::install();
    EXPECT_TRUE(Folian::isInstalled());
    EXPECT_EQ(Folian::appVersion(), "1.2.1.1");

    // The same double is changed in place, so an answer remembered from the first calls would show
    // up here as a failure.
    app->installed = false;
    EXPECT_FALSE(Folian::isInstalled());
    app->version = std::nullopt;
    EXPECT_EQ(Folian::appVersion(), std::nullopt);
    app->extensionInstalled = false;
    EXPECT_EQ(Folian::appVersion(), std::nullopt);
}

TEST(FolianErrorTest, RawValuesAndMessages) {
    EXPECT_EQ(Folian::Error::fromRawValue("notInstalled"), Folian::Error(Folian::Error::notInstalled));
    // Raw values are matched by case, and a text that matches none gives no error value.
    EXPECT_FALSE(Folian::Error::fromRawValue("NotInstalled"));
    EXPECT_EQ(Folian::Error(Folian::Error::failedToOpen).message(), "failedToOpen");
    EXPECT_STREQ(Folian::Error(Folian::Error::failedToOpen).what(), "failedToOpen");
    EXPECT_NE(std::hash<Folian::Error>{}(Folian::Error(Folian::Error::notInstalled)),
              std::hash<Folian::Error>{}(Folian::Error(Folian::Error::failedToOpen)));

    const orbis::Error platform("OrbisAppExtensionErrorDomain", 3, "The user closed the catalog.");
    const JWTError token("Couldn't decode token - The token's signature does not verify.");
    struct Case {
        std::string message;
        std::string expected;
    };
    // The wrapped error is quoted at different depths: ExtensionError takes only its message,
    // OpenURLError puts a JWTError in its JWTError(message: "...") form, and NotificationError
    // includes the platform error's domain and code.
    const std::vector<Case> cases = {
        {ExtensionError::initError(platform).message(), "Extension failed init: The user closed the catalog."},
        {ExtensionError::cancellation().message(), "Extension cancelled with no error."},
        {ExtensionError::cancellation(platform).message(),
         "Extension cancelled with error: The user closed the catalog."},
        {ExtensionError::requestEncodingFailure(token).message(),
         "Request encoding failure with error: Couldn't decode token - The token's signature does not verify."},
        {ExtensionError::responseDecodingFailure(token).message(),
         "Response decoding failure with error: Couldn't decode token - The token's signature does not verify."},
        {ExtensionError::viewControllerNotProvided().message(),
         "Vistaport didn't return ViewController: Unknown Error"},
        {ExtensionError::viewControllerNotProvided(platform).message(),
         "Vistaport didn't return ViewController: The user closed the catalog."},
        {ExtensionError::failureLoadingAttachment(platform).message(),
         "Failure loading attachments from Vistaport with error: The user closed the catalog."},
        {ExtensionError::interruption().message(), "Extension interrupted by system"},
        {ExtensionError::responseHadNoAttachments().message(), "Vistaport didn't return any attachments"},
        {ExtensionError::couldNotFindAppViewController().message(),
         "App Extension process has no current ApplicationViewController in memory"},
        {ExtensionError::unknownErrorLoadingAttachments().message(),
         "Unknown error trying to load attachments. Neither an Error nor an Attachment was provided by Vistaport"},
        {OpenURLError::responseDecodingFailure(token).message(),
         "Response decoding failure with error: JWTError(message: \"Couldn't decode token - The token's signature "
         "does not verify.\")"},
        {OpenURLError::requestEncodingFailure(token).message(),
         "Rerquest encoding failure with error: JWTError(message: \"Couldn't decode token - The token's signature "
         "does not verify.\")"},
        {OpenURLError::firstLaunchTimeout().message(), "First launch timed out."},
        {OpenURLError::canOpenReturnedFalse().message(), "canOpen(_:URL) returned false"},
        {NotificationError::failedToOpen(platform).message(),
         "Failed to open notification with error from SPI: Error Domain=OrbisAppExtensionErrorDomain Code=3 \"The user "
         "closed the catalog.\""},
        {NotificationError::notificationRequestReturnedNil().message(), "OrbisNotificationRequest returned nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.message, c.expected);

    // Codes are case positions; the errors keep their type when handed on.
    EXPECT_EQ(ExtensionError::interruption().errorCode(), 6);
    bedrock::ErrorRef ref = OpenURLError::firstLaunchTimeout().errorRef();
    // Asserted, because the next line dereferences the pointer.
    ASSERT_NE(ref.as<OpenURLError>(), nullptr);
    EXPECT_EQ(ref.as<OpenURLError>()->errorCase(), OpenURLError::Case::firstLaunchTimeout);
    // The same reference also answers to the general FolianKitError type, for callers that do not
    // ask which kind of error it is.
    EXPECT_NE(ref.as<FolianKitError>(), nullptr);
}

}  // namespace
}  // namespace foliankit
