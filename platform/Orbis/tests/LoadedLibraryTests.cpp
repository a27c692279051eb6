// Libraries loaded at first use: every table loads whole, and a library or
// function that is not there is a failure that says which, which what needed
// it then fails with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "../src/CertificateLibrary.hpp"
#include "../src/ICUFormatLibrary.hpp"
#include "../src/RuntimeLibrary.hpp"
#include "../src/netservices/AvahiLibrary.hpp"
#include "Orbis/CryptoLibrary.hpp"
#include "Orbis/CurlLibrary.hpp"
#include "Orbis/ICULibrary.hpp"
#include "Orbis/NetServiceBrowser.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/URLSession.hpp"
#include "Orbis/ZipLibrary.hpp"
#include "TestSupport.hpp"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The name goes into each message because the same two expectations run for every table, and a
// failure would otherwise not tell which library it was about.
template <typename Table>
void expectLoaded(const char* name, const orbis::LoadedLibrary<Table>& library) {
    EXPECT_TRUE(library.isSuccess()) << name << ": " << library.error();
    EXPECT_NE(library.body(), nullptr) << name;
}

TEST(LoadedLibrary, EveryTableLoadsWithAllItsFunctions) {
    expectLoaded("libcurl", orbis::curlLibrary());
    expectLoaded("libzip", orbis::zipLibrary());
    expectLoaded("libcrypto", orbis::cryptoLibrary());
    expectLoaded("libcrypto's certificates", orbis::certificateLibrary());
    expectLoaded("libssl", orbis::sslLibrary());
    expectLoaded("libicuuc", orbis::icuLibrary());
    expectLoaded("libicui18n", orbis::icuFormatLibrary());
    expectLoaded("libavahi-client", orbis::avahiClientLibrary());
    expectLoaded("libavahi-glib", orbis::avahiGLibLibrary());
}

TEST(LoadedLibrary, AFailureNamesTheLibraryOrTheFunctionNotThere) {
    // The lookups are those of libzip, but the library name matches no file, so the load fails
    // before any function is looked up. Only the start of the message and the system's reason are
    // matched, as the loader words the rest.
    const auto absent =
        orbis::runtime::load<orbis::ZipLibrary>("libvitrine-absent.so.1", ORBIS_LIBRARY_LOOKUPS(ORBIS_ZIP_FUNCTIONS));
    ASSERT_TRUE(absent.isFailure());
    EXPECT_EQ(absent.body(), nullptr);
    EXPECT_THAT(absent.error(), StartsWith("cannot load libvitrine-absent.so.1: "));
    EXPECT_THAT(absent.error(), HasSubstr("No such file or directory"));

    // The C library is there, but holds none of libzip's functions.
    const auto elsewhere =
        orbis::runtime::load<orbis::ZipLibrary>("libc.so.6", ORBIS_LIBRARY_LOOKUPS(ORBIS_ZIP_FUNCTIONS));
    ASSERT_TRUE(elsewhere.isFailure());
    // Only zip_open is named although none of the functions are there: the load reports one
    // missing function rather than a list.
    EXPECT_EQ(elsewhere.error(), "no zip_open in libc.so.6");
}

// A libcurl whose curl_global_init refuses is no libcurl to transfer with:
// the failure carries libcurl's reason, which every task then fails with.
TEST(LoadedLibrary, ALibcurlThatCannotBeInitialisedIsAFailureThatSaysWhy) {
    const orbis::CurlLibrary* loaded = orbis::curlLibrary().body();
    ASSERT_NE(loaded, nullptr);
    // A copy of the table, so that replacing one function pointer leaves the shared table that
    // curlLibrary() hands out as it was for the other tests in this process.
    orbis::CurlLibrary refusing = *loaded;
    refusing.global_init = [](long) { return CURLE_FAILED_INIT; };
    const auto refused = orbis::initializeCurl(orbis::LoadedLibrary<orbis::CurlLibrary>::success(refusing));
    ASSERT_TRUE(refused.isFailure());
    EXPECT_EQ(refused.body(), nullptr);
    EXPECT_EQ(refused.error(), "libcurl cannot be initialised: Failed initialization");

    EXPECT_TRUE(orbis::initializeCurl(orbis::LoadedLibrary<orbis::CurlLibrary>::success(*loaded)).isSuccess());
    // A library that failed to load has no table to call, so its failure comes through
    // initializeCurl with the message unchanged, not wrapped in the initialisation one.
    const auto absent = orbis::initializeCurl(orbis::LoadedLibrary<orbis::CurlLibrary>::failure("cannot load it"));
    EXPECT_EQ(absent.error(), "cannot load it");
}

class SearchDelegate : public orbis::NetServiceBrowserDelegate {
public:
    void didFindService(orbis::NetServiceBrowser&, const orbis::NetService&, bool) override {}
    void didNotSearch(orbis::NetServiceBrowser&, const bedrock::Dictionary& errorInfo) override { error = errorInfo; }
    // Empty until the search fails, which lets the test wait on has_value() and tell "not called
    // yet" from a call with an empty dictionary.
    std::optional<bedrock::Dictionary> error;
};

// Run only by the test below, in a process whose library path holds a
// libcurl and an Avahi client library that are no libraries.
TEST(LoadedLibrary, DISABLED_RequestAndSearchWithoutTheirLibraries) {
    // The DISABLED_ prefix makes GoogleTest skip this test in a normal run, where the real
    // libraries would load. Its own assertions only check that both operations fail; the reasons
    // are printed for the parent process to match.
    auto session =
        orbis::URLSession::make(orbis::URLSessionConfiguration::ephemeral(), nullptr, orbis::DispatchQueue::main());
    std::optional<orbis::URLError> error;
    bool completed = false;
    session
        ->dataTask(orbis::URLRequest(*orbis::URL::parse("http://127.0.0.1:9/")),
                   [&](auto, auto, std::optional<orbis::URLError> failure) {
                       completed = true;
                       error = std::move(failure);
                   })
        ->resume();
    // The session delivers to the main queue, so the completion can only run while this thread
    // spins the main loop. The captured locals outlive the wait.
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return completed; }, orbis::Seconds(5)));
    ASSERT_TRUE(error);
    std::printf("request %ld: %s\n", static_cast<long>(error->code()), error->localizedDescription().c_str());

    auto browser = orbis::NetServiceBrowser::make();
    auto delegate = std::make_shared<SearchDelegate>();
    browser->setDelegate(delegate);
    browser->searchForServices("_http._tcp", "");
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return delegate->error.has_value(); }, orbis::Seconds(5)));
    const bedrock::Value* description = delegate->error->find("errorDescription");
    ASSERT_TRUE(description && description->asText());
    // The parent test looks for this line and the request line above by their exact prefixes, so
    // the two formats and the expectations there have to change together.
    std::printf("search: %s\n", description->asText()->c_str());
}

// A child process is needed for two reasons: the dynamic loader reads LD_LIBRARY_PATH when a
// process starts, and this process may already have loaded the real libraries. The two files carry
// the names the loader searches for but hold plain text, so they are found and then rejected.
TEST(LoadedLibrary, ARequestAndASearchFailWithWhyTheirLibraryCannotBeLoaded) {
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::writeFile(folder / ORBIS_CURL_SONAME, "not a library\n");
    vitrine::testing::writeFile(folder / ORBIS_AVAHI_CLIENT_SONAME, "not a library\n");
    const auto [status, output] =
        vitrine::testing::runOwnTestInChild("LoadedLibrary.DISABLED_RequestAndSearchWithoutTheirLibraries",
                                            "LD_LIBRARY_PATH='" + folder.path().string() + "'");
    ASSERT_EQ(status, 0) << output;
    // The match ends at the colon because the text after it is the loader's own. The whole output
    // is attached to a mismatch, since the child's failures are visible nowhere else.
    EXPECT_THAT(output, HasSubstr("request -1: cannot load " ORBIS_CURL_SONAME ": ")) << output;
    EXPECT_THAT(output, HasSubstr("search: cannot load " ORBIS_AVAHI_CLIENT_SONAME ": ")) << output;
}

}  // namespace
