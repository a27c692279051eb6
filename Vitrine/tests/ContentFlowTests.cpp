// The road from a catalog to a played file: providers, downloads, the content
// manager, the screensaver playing the delivered formats and the nightly
// refresh, against loopback HTTP servers and real object-store files in the
// test's data root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "BinaryPropertyLists.hpp"
#include "CatalogTestSupport.hpp"
#include "Chronicle/Logger.hpp"
#include "ContentHostDouble.hpp"
#include "CryptoFault.hpp"
#include "LoopbackServer.hpp"
#include "MediaClip.hpp"
#include "Orbis/Calendar.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/URLSession.hpp"
#include "Orbis/UserDefaults.hpp"
#include "PowerCutDisk.hpp"
#include "SmallDisk.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Sysoracle/Sysoracle.hpp"
#include "TestSupport.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/ContentManagement/DownloadManager.hpp"
#include "Vitrine/ContentManagement/ProviderError.hpp"
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/Shell/DemoContent.hpp"
#include "Vitrine/Utilities/Coding.hpp"
#include "Vitrine/Utilities/DeviceProperties.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vitrine;
using vitrine::testing::ContentHostDouble;
using vitrine::testing::SmallDisk;
namespace fs = std::filesystem;

std::string sha256Hex(const std::string& text) {
    bedrock::Data digest = sha256(test::bytes(text));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (auto byte : digest) (out += hex[byte >> 4]) += hex[byte & 15];
    return out;
}

bool spin(const std::function<bool()>& condition, orbis::Seconds limit = 10s) {
    return orbis::RunLoop::main().spinUntil(condition, limit);
}

struct FakeScreensaver : ContentScreensaver {
    struct Play {
        std::optional<orbis::URL> sourceURL;
        fs::path file;
        PlaybackOptions options;
    };
    std::vector<Play> plays;
    int clears = 0;
    void play(const std::shared_ptr<VideoFile>& file, const PlaybackOptions& options) override {
        plays.push_back({file->sourceURL(), file->fileURL()->filePath(), options});
    }
    void clearPlayback() override { ++clears; }
};

// Records the content notifications in order.
struct NotificationLog {
    std::mutex mutex;
    std::vector<orbis::Notification> seen;
    orbis::NotificationCenter::ObserverToken token = orbis::NotificationCenter::defaultCenter().addObserver(
        "", nullptr, std::nullopt, [this](const orbis::Notification& note) {
            if (note.name.rfind("com.kelda.vzr.vitrine.", 0) != 0) return;
            std::lock_guard lock(mutex);
            seen.push_back(note);
        });
    std::vector<orbis::Notification> named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<orbis::Notification> out;
        for (const auto& note : seen)
            if (note.name == name) out.push_back(note);
        return out;
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& note : seen) out.push_back(note.name);
        return out;
    }
};

std::string campaign(const std::string& url, const std::string& hash) {
    return "<dict><key>Videos</key><array><dict><key>URL</key><string>" + url +
           "</string><key>Orientations</key><string>all</string>" +
           (hash.empty() ? "" : "<key>SHA256</key><string>" + hash + "</string>") + "</dict></array></dict>";
}

void provisionRetail(const std::string& configURL, const std::string& storeID = "R1 Downtown") {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>RetailSettings</key><dict>)"
        "<key>configURL</key><string>" +
        configURL + "</string><key>storeID</key><string>" + storeID +
        "</string><key>countryCode</key><string>CH</string></dict></dict></plist>";
    vitrine::testing::writeFile(orbis::paths::configuration() / "com.kelda.configuration.managed.plist", xml);
    orbis::ManagedConfiguration::shared().reload();
}

// A catalog and video server.
class ContentServer {
public:
    ContentServer() {
        server.get("/catalog.plist", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            if (auto special = answers.find(request.path); special != answers.end())
                return special->second(request, response);
            response.set_content(catalog, "application/x-plist");
        });
        server.get("/videos/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            if (auto special = answers.find(request.path); special != answers.end())
                return special->second(request, response);
            auto found = videos.find(request.path);
            if (found == videos.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "video/mp4");
        });
        server.get("/short/clip.mp4", [](const httplib::Request&, httplib::Response& response) {
            vitrine::testing::LoopbackServer::dropAfter(response, 100, 1000);
        });
        server.get("/tofile", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file:///etc/hostname");
        });
        // The shared sessions keep their connections: let the server drop idle ones soon.
        server.server().set_keep_alive_timeout(1);
        server.start();
    }
    void setCatalog(std::string text) {
        std::lock_guard lock(mutex);
        catalog = std::move(text);
    }
    void setVideo(const std::string& path, std::string body) {
        std::lock_guard lock(mutex);
        videos[path] = std::move(body);
    }
    // An answer of its own for the catalog's path or a video's; none gives
    // the stored catalog or video again.
    void setAnswer(const std::string& path, vitrine::testing::LoopbackServer::Handler answer) {
        std::lock_guard lock(mutex);
        if (answer)
            answers[path] = std::move(answer);
        else
            answers.erase(path);
    }
    int hits(const std::string& prefix) const {
        int count = 0;
        for (const auto& request : server.arrived())
            if (request.path.rfind(prefix, 0) == 0) ++count;
        return count;
    }
    std::string url(const std::string& path) const { return server.url(path); }

    std::mutex mutex;
    std::string catalog;
    std::map<std::string, std::string> videos;
    std::map<std::string, vitrine::testing::LoopbackServer::Handler> answers;
    vitrine::testing::LoopbackServer server;
};

// Transfer limits for one test; the shipped ones again afterwards.
class ScopedTransferLimits {
public:
    explicit ScopedTransferLimits(const TransferLimits& limits) { TransferLimits::setCurrent(limits); }
    ~ScopedTransferLimits() { TransferLimits::setCurrent(saved_); }

private:
    TransferLimits saved_ = TransferLimits::current();
};

// The log entries whose text starts with `text`.
std::vector<chronicle::LogEntry> logged(const std::string& text) {
    return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) { return entry.text.starts_with(text); });
}

std::shared_ptr<VideoFile> insertRecord(const std::string& url, std::optional<std::string> hash = std::nullopt) {
    auto context = StoreManager::shared().viewContext();
    auto file = context->insertNewObject<VideoFile>(VideoFile::entityName());
    file->setSourceURL(orbis::URL::parse(url));
    file->setSha256Hash(hash);
    file->setVideoItemID("item");
    context->save();
    return file;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::shared_ptr<VideoFile>> allRecords() {
    std::vector<std::shared_ptr<VideoFile>> out;
    for (auto& object : StoreManager::shared().viewContext()->fetch(VideoFile::fetchRequest()))
        out.push_back(std::dynamic_pointer_cast<VideoFile>(object));
    return out;
}

// MARK: - Providers

TEST(ContentProviders, FingerprintIsHashOfDigestAndChangeIsNoticed) {
    EXPECT_EQ(catalogFingerprint(test::bytes("abc")), hexString(sha256(test::bytes("abc"))));
    EXPECT_NE(catalogFingerprint(test::bytes("abc")), sha256Hex("abc"));

    test::bytes("");
    fs::path file = orbis::paths::applicationSupport() / "catalog.plist";
    vitrine::testing::writeFile(file, "<plist/>");
    auto provider = std::make_shared<BaseContentProvider>(orbis::URL::fileURL(file), false);
    std::vector<bool> answers;
    auto ask = [&] {
        provider->plistDidChange([&](FailableResult<bool> changed) { answers.push_back(changed.get()); });
    };
    ask();
    ask();
    vitrine::testing::writeFile(file, "<plist />");
    ask();
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(orbis::UserDefaults::standard().string(LastPlistHashKey), catalogFingerprint(test::bytes("<plist />")));
    provider->setPreviousPlistHash(std::nullopt);
    EXPECT_FALSE(provider->previousPlistHash());
}

// A fingerprint that cannot be computed fails the check: it is never a
// digest of zeros that makes every later catalog look unchanged.
TEST(ContentProviders, AFingerprintThatCannotBeComputedIsAFailure) {
    fs::path file = orbis::paths::applicationSupport() / "unhashed.plist";
    auto provider = std::make_shared<BaseContentProvider>(orbis::URL::fileURL(file), false);
    provider->setPreviousPlistHash(std::nullopt);
    vitrine::testing::CryptoFault fault(vitrine::testing::refuseDigestFinal);
    std::vector<std::string> answers;
    for (const char* catalog : {"<plist/>", "<plist>changed</plist>"}) {
        vitrine::testing::writeFile(file, catalog);
        provider->plistDidChange([&](FailableResult<bool> changed) {
            answers.push_back(changed.isSuccess() ? (changed.get() ? "changed" : "unchanged")
                                                  : changed.error().message());
        });
    }
    EXPECT_EQ(answers, std::vector<std::string>(2, "SHA-256 failed: EVP_DigestFinal_ex refused."));
    EXPECT_FALSE(provider->previousPlistHash());
}

TEST(ContentProviders, RetailConfigurationIsReadStrictly) {
    struct Case {
        std::string configURL, storeID;
        std::optional<std::string> expectedStore;
        bool remote;
    };
    for (const Case& c : std::vector<Case>{{"https://cdn.example/c.plist", "R123 Downtown", "R123", true},
                                           {"https://cdn.example/c.plist", "  R123", "R123", true},
                                           {"https://cdn.example/c.plist", "   ", std::nullopt, true},
                                           {"", "R1", std::nullopt, true},
                                           {"ftp://cdn.example/c.plist", "R1", std::nullopt, true},
                                           {"file:///srv/catalog.plist", "R1", "R1", false}}) {
        provisionRetail(c.configURL, c.storeID);
        try {
            auto provider = RetailContentProvider::standardProvider();
            ASSERT_TRUE(c.expectedStore) << c.configURL << " " << c.storeID;
            EXPECT_EQ(provider->storeID(), *c.expectedStore);
            EXPECT_EQ(provider->countryCode(), "CH");
            EXPECT_EQ(provider->plistIsRemote(), c.remote);
        } catch (const ProviderError& error) {
            EXPECT_FALSE(c.expectedStore) << c.configURL << " " << c.storeID;
            EXPECT_EQ(error.message(), "No ScreenSaver Plist was Found.");
        }
    }
}

TEST(ContentProviders, RetailCampaignsFollowTargets) {
    RetailContentProvider provider(*orbis::URL::parse("https://cdn.example/c"), true, "R1", "CH");
    auto plist = test::fromPlist<RetailVideoPlist>(
        test::xmlPlist("<dict><key>Campaigns</key><dict><key>a</key>" + campaign("https://cdn.example/a.mp4", "") +
                       "<key>b</key>" + campaign("https://cdn.example/b.mp4", "") + "<key>c</key>" +
                       campaign("https://cdn.example/c.mp4", "") + "</dict></dict>"));
    EXPECT_EQ(provider.campaignItems(plist).size(), 3u);
    plist.Targets = std::map<std::string, std::vector<std::string>>{
        {"R1", {"a", "zz"}}, {"CH", {"a", "b"}}, {"ch", {"c"}}, {"R2", {"c"}}};
    auto items = provider.campaignItems(plist);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "a");
    EXPECT_EQ(items[1].id, "b");
    plist.Targets->clear();
    EXPECT_TRUE(provider.campaignItems(plist).empty());
}

TEST(ContentProviders, RemoteCatalogErrors) {
    ContentServer server;
    auto fetch = [](const std::string& url) {
        std::optional<FailableResult<VideoPlist>> result;
        std::mutex mutex;
        auto provider = std::make_shared<BaseContentProvider>(*orbis::URL::parse(url), true);
        provider->fetchPlist([&](FailableResult<VideoPlist> plist) {
            std::lock_guard lock(mutex);
            result = std::move(plist);
        });
        spin([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        });
        return *result;
    };
    auto missing = fetch(server.url("/nothing.plist"));
    ASSERT_TRUE(missing.isFailure());
    EXPECT_EQ(missing.error().message(),
              "Could not get plist with reason: Failed to download plist, server responded with code 404.");
    // A redirect never leads to a local file.
    auto redirected = fetch(server.url("/tofile"));
    ASSERT_TRUE(redirected.isFailure());
    EXPECT_NE(redirected.error().as<orbis::URLError>(), nullptr);
    // A body shorter than announced is a failure, not a short catalog.
    EXPECT_TRUE(fetch(server.url("/short/clip.mp4")).isFailure());
    const auto emptyCatalog = test::xmlPlist("<dict><key>VideoItems</key><dict/></dict>");
    server.setCatalog(std::string(emptyCatalog.begin(), emptyCatalog.end()));
    auto empty = fetch(server.url("/catalog.plist"));
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_TRUE(empty.body()->VideoItems.empty());
}

// A catalog of exactly `size` bytes: `root` padded with blanks.
std::string paddedCatalog(const std::string& root, std::size_t size) {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    const std::string tail = root + "</plist>";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

TEST(ContentProviders, ACatalogPastTheSizeLimitIsRefusedAndTheOldOneStays) {
    std::mutex mutex;
    std::string catalog;
    std::atomic<std::size_t> streamed{0};
    vitrine::testing::LoopbackServer server;
    server.get("/catalog.plist", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex);
        response.set_content(catalog, "application/x-plist");
    });
    server.get("/endless.plist", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/x-plist", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string blanks(64 * 1024, ' ');
            if (streamed > 256u * 1024 * 1024) return false;  // a bound for a client that never stops
            streamed += blanks.size();
            return sink.write(blanks.data(), blanks.size());
        });
    });
    server.start();
    auto setCatalog = [&](std::string text) {
        std::lock_guard lock(mutex);
        catalog = std::move(text);
    };
    auto fetch = [](const std::string& url) {
        std::optional<FailableResult<VideoPlist>> result;
        std::mutex resultMutex;
        auto provider = std::make_shared<BaseContentProvider>(*orbis::URL::parse(url), true);
        provider->fetchPlist([&](FailableResult<VideoPlist> plist) {
            std::lock_guard lock(resultMutex);
            result = std::move(plist);
        });
        EXPECT_TRUE(spin([&] {
            std::lock_guard lock(resultMutex);
            return result.has_value();
        }));
        return result.value_or(FailableResult<VideoPlist>::failure(ProviderError::noData()));
    };
    auto refusedForSize = [](const FailableResult<VideoPlist>& result) {
        const ProviderError* error = result.isFailure() ? result.error().as<ProviderError>() : nullptr;
        return error && error->errorCase() == ProviderErrorCase::couldNotGetPlist &&
               error->message().find("larger than " + std::to_string(maximumCatalogBodySize) + " bytes") !=
                   std::string::npos;
    };
    const std::string empty = "<dict><key>VideoItems</key><dict/></dict>";
    setCatalog(paddedCatalog(empty, maximumCatalogBodySize));
    EXPECT_TRUE(fetch(server.url("/catalog.plist")).isSuccess());
    setCatalog(paddedCatalog(empty, maximumCatalogBodySize + 1));
    EXPECT_TRUE(refusedForSize(fetch(server.url("/catalog.plist"))));
    EXPECT_TRUE(refusedForSize(fetch(server.url("/endless.plist"))));
    EXPECT_LT(streamed.load(), 64u * 1024 * 1024);

    // A content manager keeps the catalog it has.
    auto retail = [](const std::string& campaigns) {
        return "<dict><key>Campaigns</key><dict>" + campaigns + "</dict></dict>";
    };
    setCatalog(paddedCatalog(retail("<key>spring</key>" + campaign("https://cdn.example/a.mp4", "")), 4096));
    provisionRetail(server.url("/catalog.plist"));
    auto manager = ContentManager::make(std::make_shared<ContentHostDouble>());
    ASSERT_TRUE(spin([&] { return manager->videoItems().size() == 1; }));
    setCatalog(paddedCatalog(retail("<key>spring</key>" + campaign("https://cdn.example/a.mp4", "") +
                                    "<key>summer</key>" + campaign("https://cdn.example/b.mp4", "")),
                             maximumCatalogBodySize + 1));
    bool refreshed = false;
    manager->refreshContent([&] { refreshed = true; });
    ASSERT_TRUE(spin([&] { return refreshed; }));
    EXPECT_EQ(manager->videoItems().size(), 1u);
}

// A binary catalog at the body cap whose arrays share their members would
// read as 33.5 million values: it is refused at once, naming the bound, and
// the content manager keeps the catalog it has.
TEST(ContentProviders, ACatalogThatExpandsPastTheBoundIsRefusedAndTheOldOneStays) {
    ContentServer server;
    auto good = test::xmlPlist("<dict><key>Campaigns</key><dict><key>spring</key>" +
                               campaign("https://cdn.example/a.mp4", "") + "</dict></dict>");
    server.setCatalog(std::string(good.begin(), good.end()));
    provisionRetail(server.url("/catalog.plist"));
    auto manager = ContentManager::make(std::make_shared<ContentHostDouble>());
    ASSERT_TRUE(spin([&] { return manager->videoItems().size() == 1; }));

    const std::string doubling = vitrine::testing::bplist::paddedDoublyReferencingChain(24, 1, maximumCatalogBodySize);
    ASSERT_EQ(doubling.size(), static_cast<std::size_t>(maximumCatalogBodySize));
    server.setCatalog(doubling);
    const std::size_t failures = logged("Failed to get Video Items.").size();
    const auto start = std::chrono::steady_clock::now();
    bool refreshed = false;
    manager->refreshContent([&] { refreshed = true; });
    ASSERT_TRUE(spin([&] { return refreshed; }, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(manager->videoItems().size(), 1u);
    const auto entries = logged("Failed to get Video Items.");
    ASSERT_EQ(entries.size(), failures + 1);
    const std::string bound = "more than " + std::to_string(bedrock::plist::maximumValueCount) + " values";
    EXPECT_NE(entries.back().text.find(bound), std::string::npos) << entries.back().text;
}

// MARK: - Downloads

TEST(DownloadManager, ProgressThenFinishAndTheRecordNamesTheFile) {
    ContentServer server;
    std::string body(300000, 'v');
    server.setVideo("/videos/My Clip.mp4", body);
    NotificationLog log;
    auto record = insertRecord(server.url("/videos/My%20Clip.mp4"), sha256Hex(body));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    EXPECT_EQ(DownloadManager::shared().downloadFile(record), nullptr);  // already recorded
    ASSERT_TRUE(spin([&] { return !log.named(VideoDownloadDidFinish).empty(); }));

    auto names = log.names();
    EXPECT_EQ(names.front(), VideoErrorCleared);
    EXPECT_EQ(names[1], VideoDownloadBegan);
    EXPECT_EQ(names.back(), VideoDownloadDidFinish);
    auto began = log.named(VideoDownloadBegan);
    ASSERT_EQ(began.size(), 1u);
    EXPECT_EQ(*began[0].userInfo.find("videoItemID")->asText(), "item");
    auto progress = log.named(VideoProgressWasUpdated);
    ASSERT_FALSE(progress.empty());
    for (const auto& note : progress) {
        double fraction = *note.userInfo.find("downloadPercent")->asReal();
        EXPECT_GT(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
    }
    EXPECT_DOUBLE_EQ(*progress.back().userInfo.find("downloadPercent")->asReal(), 1.0);

    ASSERT_TRUE(record->fileRelativeURL());
    EXPECT_EQ(record->fileRelativeURL()->relativeString(),
              "Library/Application%20Support/ScreensaverContent/MyClip.mp4");
    EXPECT_EQ(contents(record->fileURL()->filePath()), body);
    EXPECT_EQ(DownloadManager::shared().runningTask(record), nullptr);
    // The service user's alone, whatever the umask.
    EXPECT_EQ(fs::status(DownloadManager::contentFolder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(record->fileURL()->filePath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The same file again still announces that it finished.
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 2; }));
}

// A download's address is logged as it begins and when it fails: its
// password never is, nor its query (where a signed address has its signature).
TEST(DownloadManager, ALoggedAddressNeverShowsItsPasswordOrQuery) {
    ContentServer server;
    const std::string password = "Pw-7Hq2ZpX4mW9vL3";
    const std::string signature = "Sg-4Kd8XpQ2wL7mZ5";
    std::string url = server.url("/short/clip.mp4") + "?Expires=1700000000&hdnts=exp~acl~" + signature;
    url.insert(url.find("//") + 2, "ann:" + password + "@");
    ASSERT_TRUE(DownloadManager::shared().downloadFile(insertRecord(url)));
    const auto logged = [&] {
        return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
            return (entry.text == "Beginning download for Asset" || entry.text.starts_with("Video Download Failed.")) &&
                   entry.userInfo &&
                   bedrock::json::serialize(bedrock::Value(*entry.userInfo)).find("127.0.0.1") != std::string::npos;
        });
    };
    ASSERT_TRUE(spin([&] { return logged().size() >= 2; }));
    const auto entries = logged();
    for (const auto& entry : entries) {
        const std::string shown =
            bedrock::json::serialize(bedrock::Value(entry.userInfo.value_or(bedrock::Dictionary{}))) +
            bedrock::json::serialize(bedrock::Value(entry.errorInfo.value_or(bedrock::Dictionary{})));
        EXPECT_EQ((entry.text + shown).find(password), std::string::npos) << entry.text << shown;
        EXPECT_EQ((entry.text + shown).find(signature), std::string::npos) << entry.text << shown;
        EXPECT_EQ(*entry.userInfo->begin()->second.asText(), server.url("/short/clip.mp4")) << shown;
    }
}

TEST(DownloadManager, FailuresNeverLeaveAFileAndDoNotBlockRetries) {
    ContentServer server;
    NotificationLog log;
    server.setVideo("/videos/bad.mp4", "not what the catalog says");
    struct Case {
        std::string path;
        std::optional<std::string> hash;
        std::string message;
    };
    for (const Case& c :
         std::vector<Case>{{"/videos/missing.mp4", std::nullopt, "Server responded with code 404, not found"},
                           {"/short/clip.mp4", std::nullopt, ""},
                           {"/videos/bad.mp4", sha256Hex("good"),
                            "The downloaded file does not match its checksum: the catalog gives " + sha256Hex("good") +
                                ", the file has " + sha256Hex("not what the catalog says") + "."}}) {
        std::size_t before = log.named(VideoDownloadErrored).size();
        auto record = insertRecord(server.url(c.path), c.hash);
        ASSERT_TRUE(DownloadManager::shared().downloadFile(record)) << c.path;
        ASSERT_TRUE(spin([&] { return log.named(VideoDownloadErrored).size() == before + 1; })) << c.path;
        auto error = DownloadManager::shared().displayError();
        ASSERT_TRUE(error);
        if (!c.message.empty()) {
            EXPECT_EQ(error->errorMessage, c.message);
        }
        spin([] { return false; }, 50ms);  // the main queue's share of the failure
        EXPECT_FALSE(record->fileRelativeURL()) << c.path;
        // A later request for the same address starts a new download.
        EXPECT_TRUE(DownloadManager::shared().downloadFile(record)) << c.path;
        ASSERT_TRUE(spin([&] { return log.named(VideoDownloadErrored).size() == before + 2; })) << c.path;
    }
    EXPECT_TRUE(log.named(VideoDownloadDidFinish).empty());
    for (const auto& entry : fs::directory_iterator(DownloadManager::contentFolder()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// A checksum that cannot be computed fails the download and says why.
TEST(DownloadManager, AChecksumThatCannotBeComputedFailsTheDownload) {
    ContentServer server;
    NotificationLog log;
    server.setVideo("/videos/unchecked.mp4", "some video");
    auto record = insertRecord(server.url("/videos/unchecked.mp4"), sha256Hex("some video"));
    vitrine::testing::CryptoFault fault(vitrine::testing::refuseDigestUpdate);
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadErrored).size() == 1; }));
    auto error = DownloadManager::shared().displayError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorMessage, "The downloaded file cannot be checked: SHA-256 failed: EVP_DigestUpdate refused.");
    spin([] { return false; }, 50ms);
    EXPECT_FALSE(record->fileRelativeURL());
    EXPECT_TRUE(log.named(VideoDownloadDidFinish).empty());
}

// A digest whose hashing waits until released (10 s at most): a large file's.
struct SlowDigest {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool started = false;
    static inline bool released = false;
    static inline decltype(orbis::CryptoLibrary::EVP_DigestUpdate) update = nullptr;

    static void install(orbis::CryptoLibrary& table) {
        started = released = false;
        update = table.EVP_DigestUpdate;
        table.EVP_DigestUpdate = [](EVP_MD_CTX* context, const void* bytes, size_t size) {
            {
                std::unique_lock lock(mutex);
                started = true;
                changed.notify_all();
                changed.wait_for(lock, 10s, [] { return released; });
            }
            return update(context, bytes, size);
        };
    }
    static bool hasStarted() {
        std::lock_guard lock(mutex);
        return started;
    }
    static void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// While a finished download is hashed, the session's next transfer runs and
// reports at once; the checks then end in the order the transfers finished.
TEST(DownloadManager, HashingAFinishedDownloadHoldsUpNoOtherTransfer) {
    ContentServer server;
    NotificationLog log;
    const std::string large(8 * 1024 * 1024, 'v');
    server.setVideo("/videos/large.mp4", large);
    server.setVideo("/videos/small.mp4", "small");
    auto first = insertRecord(server.url("/videos/large.mp4"), sha256Hex(large));
    auto second = insertRecord(server.url("/videos/small.mp4"), sha256Hex("small"));
    vitrine::testing::CryptoFault fault(SlowDigest::install);
    ASSERT_TRUE(DownloadManager::shared().downloadFile(first));
    ASSERT_TRUE(spin([] { return SlowDigest::hasStarted(); }));

    const auto smallDone = [&] {
        for (const auto& note : log.named(VideoProgressWasUpdated))
            if (*note.userInfo.find("sourceURL")->asText() == server.url("/videos/small.mp4") &&
                *note.userInfo.find("downloadPercent")->asReal() == 1.0)
                return true;
        return false;
    };
    const auto start = std::chrono::steady_clock::now();
    auto task = DownloadManager::shared().downloadFile(second);
    ASSERT_TRUE(task);
    const bool done = spin([&] { return task->state() == orbis::URLSessionTask::State::completed && smallDone(); }, 5s);
    const auto took = std::chrono::steady_clock::now() - start;
    SlowDigest::release();
    EXPECT_TRUE(done) << "the small download waited for the hash";
    EXPECT_LT(took, 100ms * vitrine::testing::sanitizerSlowdown);

    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 2; }));
    const auto finished = log.named(VideoDownloadDidFinish);
    EXPECT_EQ(*finished[0].userInfo.find("sourceURL")->asText(), server.url("/videos/large.mp4"));
    EXPECT_EQ(*finished[1].userInfo.find("sourceURL")->asText(), server.url("/videos/small.mp4"));
    ASSERT_TRUE(first->fileURL() && second->fileURL());
    EXPECT_EQ(contents(first->fileURL()->filePath()), large);
    EXPECT_EQ(contents(second->fileURL()->filePath()), "small");
}

TEST(DownloadManager, NewDownloadCancelsTheOlderAndSharedNamesStayApart) {
    ContentServer server;
    NotificationLog log;
    server.setVideo("/videos/a/clip.mp4", std::string(100000, 'a'));
    server.setVideo("/videos/b/clip.mp4", std::string(100000, 'b'));
    auto first = insertRecord(server.url("/videos/a/clip.mp4"));
    auto second = insertRecord(server.url("/videos/b/clip.mp4"));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(first));
    ASSERT_TRUE(spin([&] { return !log.named(VideoDownloadDidFinish).empty(); }));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(second));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 2; }));
    ASSERT_TRUE(first->fileURL() && second->fileURL());
    EXPECT_NE(first->fileURL()->filePath(), second->fileURL()->filePath());
    EXPECT_EQ(contents(first->fileURL()->filePath()), std::string(100000, 'a'));
    EXPECT_EQ(contents(second->fileURL()->filePath()), std::string(100000, 'b'));

    // Asking for another file while one runs cancels the older without an error.
    server.setVideo("/videos/c.mp4", std::string(20'000'000, 'c'));
    server.setVideo("/videos/d.mp4", "d");
    auto slow = insertRecord(server.url("/videos/c.mp4"));
    auto quick = insertRecord(server.url("/videos/d.mp4"));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(slow));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(quick));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 3; }));
    spin([] { return false; }, 100ms);
    EXPECT_TRUE(log.named(VideoDownloadErrored).empty());
    EXPECT_FALSE(slow->fileRelativeURL());
    EXPECT_TRUE(quick->fileRelativeURL());
}

TEST(DownloadManager, AFinishedDownloadUpdatesTheRecordItWasStartedFor) {
    ContentServer server;
    NotificationLog log;
    const std::string path = "/videos/clip.mp4";
    server.setVideo(path, "first cut");
    auto first = insertRecord(server.url(path), sha256Hex("first cut"));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(first));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 1; }));

    // New bytes at the same address: a second record, downloaded once, for itself.
    server.setVideo(path, "second cut");
    auto second = insertRecord(server.url(path), sha256Hex("second cut"));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(second));
    EXPECT_EQ(DownloadManager::shared().downloadFile(second), nullptr);
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 2; }));
    ASSERT_TRUE(second->fileURL());
    EXPECT_EQ(contents(second->fileURL()->filePath()), "second cut");
    // The first record's file now holds other bytes: it no longer names it.
    EXPECT_FALSE(first->fileRelativeURL());
    EXPECT_EQ(server.hits(path), 2);
}

TEST(DownloadManager, AFileThatCannotBeStoredFailsTheDownload) {
    SmallDisk disk(DownloadManager::contentFolder(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    ContentServer server;
    NotificationLog log;
    const std::string body(128 * 1024, 'v');
    server.setVideo("/videos/big.mp4", body);
    disk.fillLeaving(64 * 1024);
    auto record = insertRecord(server.url("/videos/big.mp4"), sha256Hex(body));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadErrored).size() == 1; }));
    auto error = DownloadManager::shared().displayError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorTitle, "Error Dowloading Video");
    EXPECT_EQ(error->errorMessage, std::make_error_code(std::errc::no_space_on_device).message());
    spin([] { return false; }, 50ms);
    EXPECT_FALSE(record->fileRelativeURL());
    for (const auto& entry : fs::directory_iterator(DownloadManager::contentFolder()))
        EXPECT_EQ(entry.path().filename(), "filler");  // no partial copy left
    // Forgotten, so it can be asked for again; with room it is stored.
    disk.empty();
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 1; }));
    EXPECT_EQ(contents(record->fileURL()->filePath()), body);
}

TEST(DownloadManager, ADownloadThatFillsTheDiskSaysWhy) {
    SmallDisk disk(orbis::paths::temporary(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    ContentServer server;
    NotificationLog log;
    server.setVideo("/videos/big.mp4", std::string(128 * 1024, 'v'));
    disk.fillLeaving(32 * 1024);
    auto record = insertRecord(server.url("/videos/big.mp4"));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadErrored).size() == 1; }));
    auto error = DownloadManager::shared().displayError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorMessage,
              "The file cannot be written: " + std::make_error_code(std::errc::no_space_on_device).message() + ".");
    spin([] { return false; }, 50ms);
    EXPECT_FALSE(record->fileRelativeURL());
}

// A folder on the way to the content folder that is a link would put the
// download wherever it points: the download fails instead, saying why.
TEST(DownloadManager, AContentFolderBehindALinkIsRefused) {
    ContentServer server;
    NotificationLog log;
    server.setVideo("/videos/clip.mp4", "clip");
    auto record = insertRecord(server.url("/videos/clip.mp4"));
    DownloadManager::shared();
    const fs::path content = DownloadManager::contentFolder();
    for (const fs::path& linked : std::vector<fs::path>{content, orbis::paths::dataRoot() / "Library"}) {
        SCOPED_TRACE(linked);
        // The real folder moves outside the data root; a link to it takes its place.
        vitrine::testing::TemporaryDirectory outside;
        fs::rename(linked, outside / "moved");
        fs::create_directory_symlink(outside / "moved", linked);
        const auto logged = [] {
            return chronicle::Logger::entries([](const chronicle::LogEntry& entry) {
                       return entry.text.starts_with("Error getting content folder path.") &&
                              entry.text.find("is a symbolic link") != std::string::npos;
                   })
                .size();
        };
        const std::size_t before = log.named(VideoDownloadErrored).size(), loggedBefore = logged();
        ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
        ASSERT_TRUE(spin([&] { return log.named(VideoDownloadErrored).size() == before + 1; }));
        auto error = DownloadManager::shared().displayError();
        ASSERT_TRUE(error);
        EXPECT_NE(error->errorMessage.find("is a symbolic link"), std::string::npos) << error->errorMessage;
        EXPECT_EQ(logged(), loggedBefore + 1);
        spin([] { return false; }, 50ms);
        EXPECT_FALSE(record->fileRelativeURL());
        for (const auto& entry : fs::recursive_directory_iterator(outside.path()))
            EXPECT_NE(entry.path().filename(), "clip.mp4") << "stored through the link: " << entry.path();
        fs::remove(linked);
        fs::rename(outside / "moved", linked);
    }
    EXPECT_TRUE(log.named(VideoDownloadDidFinish).empty());
    // With real folders again, the same file is stored.
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    ASSERT_TRUE(spin([&] { return log.named(VideoDownloadDidFinish).size() == 1; }));
    EXPECT_EQ(contents(content / "clip.mp4"), "clip");
}

TEST(DownloadManager, SafeFileNames) {
    struct Case {
        std::string url, name;
    };
    for (const Case& c : std::vector<Case>{{"https://h/v/My%20Clip.mp4", "MyClip.mp4"},
                                           {"https://h/v/..%2F..%2Fetc", "etc"},
                                           {"https://h/v/.hidden.mp4", "hidden.mp4"},
                                           {"https://h/v/a%0Ab.mp4", "ab.mp4"},
                                           {"https://h/", "videoFile"}})
        EXPECT_EQ(DownloadManager::safeFileName(*orbis::URL::parse(c.url)), c.name) << c.url;
}

// MARK: - Files named whole

// Whether `file` holds `bytes`, else what is there instead.
::testing::AssertionResult holds(const fs::path& file, const std::string& bytes) {
    std::error_code error;
    if (!fs::exists(file, error)) return ::testing::AssertionFailure() << file.filename() << " is not there";
    const std::string found = contents(file);
    if (found == bytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file.filename() << " holds " << found.size() << " bytes, not the "
                                         << bytes.size() << " written";
}

// A power cut right after the first start made the demo clip, a defaults
// write and a download's copy, all on one ext4 disk, and again once the
// journal was committed (ext4 commits every 5 s): what each named is whole on
// the disk, and the start keeps it.
TEST(FilesNamedWhole, WhatEachStepNamedIsWholeAfterAPowerCut) {
    vitrine::testing::TemporaryDirectory dir;
    vitrine::testing::PowerCutDisk disk(DownloadManager::contentFolder());
    if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
    const fs::path clip = ensureDemoClip(disk.folder());
    const std::string clipBytes = contents(clip);
    fs::create_directory(disk.folder() / "Preferences");
    {
        orbis::UserDefaults defaults(disk.folder() / "Preferences", "com.example.cut");
        defaults.set("SelectedVideo", std::string("demo"));
        ASSERT_TRUE(defaults.synchronize());
    }
    ContentServer server;
    NotificationLog log;
    const std::string body(300000, 'v');
    server.setVideo("/videos/clip.mp4", body);
    auto record = insertRecord(server.url("/videos/clip.mp4"), sha256Hex(body));
    ASSERT_TRUE(DownloadManager::shared().downloadFile(record));
    ASSERT_TRUE(spin([&] { return !log.named(VideoDownloadDidFinish).empty(); }));

    struct Moment {
        const char* name;
        std::chrono::seconds after;
    };
    for (const Moment& moment : {Moment{"at once", 0s}, Moment{"past the journal's commit", 6s}}) {
        SCOPED_TRACE(moment.name);
        std::this_thread::sleep_for(moment.after);
        const auto cut = disk.afterPowerCut(dir / moment.name);
        ASSERT_TRUE(cut->unavailable().empty()) << cut->unavailable();
        const fs::path start = cut->folder();
        EXPECT_TRUE(holds(start / clip.filename(), clipBytes));
        const auto written = fs::last_write_time(start / clip.filename());
        EXPECT_EQ(ensureDemoClip(start), start / clip.filename());
        EXPECT_EQ(fs::last_write_time(start / clip.filename()), written);  // kept, not made again
        EXPECT_EQ(orbis::UserDefaults(start / "Preferences", "com.example.cut").string("SelectedVideo"), "demo");
        EXPECT_TRUE(holds(start / "clip.mp4", body));
    }
}

// A clip an older version or another disk left damaged is made again; a
// whole one is kept.
TEST(FilesNamedWhole, ADemoClipThatCannotBePlayedIsMadeAgain) {
    vitrine::testing::TemporaryDirectory dir;
    const fs::path whole = ensureDemoClip(dir / "made");
    const std::string clip = contents(whole);
    ASSERT_GT(clip.size(), 1000u);
    struct Case {
        const char* name;
        std::string bytes;
        bool kept;
    };
    for (const Case& c : {Case{"empty", "", false}, Case{"garbage", std::string(4096, '\x5a'), false},
                          Case{"cut short", clip.substr(0, clip.size() / 2), false},
                          Case{"a header alone", clip.substr(0, 64), false}, Case{"whole", clip, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        vitrine::testing::writeFile(folder / whole.filename(), c.bytes);
        // What a start killed while making the clip left goes when it is made.
        vitrine::testing::writeFile(folder / "vitrine-demo.webm.4242.part", clip.substr(0, 100));
        const auto damaged = [] { return logged("The demo clip cannot be played").size(); };
        const auto before = damaged();
        EXPECT_EQ(ensureDemoClip(folder), folder / whole.filename());
        EXPECT_EQ(damaged(), before + (c.kept ? 0 : 1));
        if (c.kept) EXPECT_TRUE(holds(folder / whole.filename(), clip));
        // What is there now is kept by the next start.
        ensureDemoClip(folder);
        EXPECT_EQ(damaged(), before + (c.kept ? 0 : 1));
        EXPECT_GT(fs::file_size(folder / whole.filename()), 1000u);
        EXPECT_EQ(fs::exists(folder / "vitrine-demo.webm.4242.part"), c.kept);
    }
}

// MARK: - Content manager

class ContentManagerTest : public ::testing::Test {
protected:
    // A Retail manager playing "spring" from a catalog that also offers
    // `other`, whose video is at /videos/<other>.mp4; none when it does not get that far.
    std::shared_ptr<ContentManager> playingSpringBeside(ContentServer& server, const std::string& other) {
        server.setVideo("/videos/spring.mp4", "spring video");
        auto data = test::xmlPlist("<dict><key>Campaigns</key><dict><key>spring</key>" +
                                   campaign(server.url("/videos/spring.mp4"), "") + "<key>" + other + "</key>" +
                                   campaign(server.url("/videos/" + other + ".mp4"), "") + "</dict></dict>");
        server.setCatalog(std::string(data.begin(), data.end()));
        provisionRetail(server.url("/catalog.plist"));
        defaults.set(SelectedVideoKey, "spring");
        auto manager = ContentManager::make(host);
        if (!spin([&] { return manager->videoItems().size() == 2; })) return nullptr;
        manager->setScreensaver(screen);
        if (!spin([&] { return screen->plays.size() == 1; })) return nullptr;
        return manager;
    }

    std::shared_ptr<ContentHostDouble> host = std::make_shared<ContentHostDouble>();
    std::shared_ptr<FakeScreensaver> screen = std::make_shared<FakeScreensaver>();
    orbis::UserDefaults& defaults = orbis::UserDefaults::standard();
};

TEST_F(ContentManagerTest, RetailEndToEnd) {
    ContentServer server;
    NotificationLog log;
    server.setVideo("/videos/spring.mp4", "spring video");
    server.setVideo("/videos/summer.mp4", "summer video");
    auto catalog = [&](bool withSummer) {
        std::string xml = "<dict><key>Campaigns</key><dict><key>spring</key>" +
                          campaign(server.url("/videos/spring.mp4"), sha256Hex("spring video"));
        if (withSummer) xml += "<key>summer</key>" + campaign(server.url("/videos/summer.mp4"), "");
        auto data = test::xmlPlist(xml + "</dict></dict>");
        return std::string(data.begin(), data.end());
    };
    server.setCatalog(catalog(true));
    provisionRetail(server.url("/catalog.plist"));
    defaults.set(SelectedVideoKey, "summer");

    auto manager = ContentManager::make(host);
    ASSERT_EQ(manager->context(), DemoContext::Retail);
    ASSERT_TRUE(spin([&] { return manager->videoItems().size() == 2; }));
    manager->setScreensaver(screen);
    ASSERT_TRUE(spin([&] { return screen->plays.size() == 1; }));
    EXPECT_EQ(contents(screen->plays[0].file), "summer video");
    EXPECT_EQ(screen->plays[0].options, PlaybackOptions{});
    EXPECT_EQ(manager->fetchCurrentFile()->sourceURL(), orbis::URL::parse(server.url("/videos/summer.mp4")));

    manager->setSelectedVideo(manager->videoItems()[0]);
    ASSERT_TRUE(spin([&] { return screen->plays.size() == 2; }));
    EXPECT_EQ(contents(screen->plays[1].file), "spring video");
    EXPECT_EQ(allRecords().size(), 2u);

    // The same catalog again: nothing downloaded, nothing changed.
    int videoHits = server.hits("/videos/");
    bool refreshed = false;
    manager->refreshContent([&] { refreshed = true; });
    ASSERT_TRUE(spin([&] { return refreshed; }));
    spin([] { return false; }, 100ms);
    EXPECT_EQ(server.hits("/videos/"), videoHits);
    EXPECT_EQ(allRecords().size(), 2u);
    EXPECT_EQ(screen->plays.back().file, screen->plays[1].file);

    // A catalog without the selected item: a Retail store selects nothing by itself.
    manager->setSelectedVideo(manager->videoItems()[1]);
    ASSERT_TRUE(
        spin([&] { return screen->plays.back().sourceURL == orbis::URL::parse(server.url("/videos/summer.mp4")); }));
    server.setCatalog(catalog(false));
    int clears = screen->clears;
    refreshed = false;
    manager->refreshContent([&] { refreshed = true; });
    ASSERT_TRUE(spin([&] { return refreshed; }));
    EXPECT_EQ(manager->videoItems().size(), 1u);
    EXPECT_FALSE(manager->selectedVideo());
    EXPECT_FALSE(defaults.string(SelectedVideoKey));
    EXPECT_GT(screen->clears, clears);
    auto changes = log.named(SelectedItemDidChange);
    EXPECT_FALSE(changes.back().userInfo.contains("SelectedVideoItemID"));
}

// A downloaded catalog names downloads only: a relative address is one on
// the catalog's server, and an address of a file here is refused by name.
TEST_F(ContentManagerTest, ARetailCatalogNamesNoFileOnTheDevice) {
    ContentServer server;
    server.setVideo("/videos/spring.mp4", "spring video");
    vitrine::testing::writeFile(orbis::paths::dataRoot() / "videos" / "spring.mp4", "a file of the device");
    auto catalog = [](const std::string& url) {
        auto data =
            test::xmlPlist("<dict><key>Campaigns</key><dict><key>spring</key>" + campaign(url, "") + "</dict></dict>");
        return std::string(data.begin(), data.end());
    };
    server.setCatalog(catalog("videos/spring.mp4"));
    provisionRetail(server.url("/catalog.plist"));
    defaults.set(SelectedVideoKey, "spring");

    auto manager = ContentManager::make(host);
    ASSERT_TRUE(spin([&] { return manager->videoItems().size() == 1; }));
    manager->setScreensaver(screen);
    ASSERT_TRUE(spin([&] {
        return !screen->plays.empty() &&
               screen->plays.back().sourceURL == orbis::URL::parse(server.url("/videos/spring.mp4"));
    }));
    EXPECT_EQ(contents(screen->plays.back().file), "spring video");

    for (const char* local : {"file:///etc/hostname", "file://localhost/etc/hostname"}) {
        SCOPED_TRACE(local);
        RetailContentProvider provider(*orbis::URL::parse(server.url("/catalog.plist")), true, "R1", "CH");
        const std::string text = catalog(local);
        auto plist = provider.parsePlist(bedrock::Data(text.begin(), text.end()));
        ASSERT_TRUE(plist.isFailure());
        EXPECT_NE(plist.error().message().find(local), std::string::npos) << plist.error().message();
    }
}

TEST_F(ContentManagerTest, CatalogFetchesAreLoggedWithTheirAddressWithoutItsQuery) {
    ContentServer server;
    server.setVideo("/videos/spring.mp4", "spring video");
    const int closedPort = [] {
        vitrine::testing::LoopbackServer unused;
        unused.start();
        return unused.port();
    }();
    const auto valid = test::xmlPlist("<dict><key>Campaigns</key><dict><key>spring</key>" +
                                      campaign(server.url("/videos/spring.mp4"), "") + "<key>summer</key>" +
                                      campaign(server.url("/videos/spring.mp4"), "") + "</dict></dict>");
    struct Case {
        std::string name, address, body, text;
        std::int64_t items;
    };
    const std::string port = std::to_string(closedPort);
    const Case cases[] = {
        {"unreachable", "http://127.0.0.1:" + port + "/catalog.plist", "", "Failed to get Video Items. ", -1},
        {"malformed", server.url("/catalog.plist"), "not a catalog", "Failed to get Video Items. ", -1},
        {"fetched", server.url("/catalog.plist"), std::string(valid.begin(), valid.end()), "Fetched the video catalog",
         2},
    };
    for (const Case& c : cases) {
        server.setCatalog(c.body);
        provisionRetail(c.address + "?key=s3cr3t#part");
        const auto isFetch = [](const chronicle::LogEntry& entry) {
            return entry.text.starts_with("Failed to get Video Items.") ||
                   entry.text.starts_with("Fetched the video catalog");
        };
        const std::size_t before = chronicle::Logger::entries(isFetch).size();
        auto manager = ContentManager::make(host);
        std::vector<chronicle::LogEntry> logged;
        ASSERT_TRUE(spin([&] {
            logged = chronicle::Logger::entries(isFetch);
            return logged.size() > before;
        })) << c.name;
        const chronicle::LogEntry& entry = logged[before];
        EXPECT_TRUE(entry.text.starts_with(c.text)) << c.name << ": " << entry.text;
        EXPECT_EQ(entry.level, c.items < 0 ? chronicle::LogLevel::error : chronicle::LogLevel::info) << c.name;
        EXPECT_EQ(entry.module, "com.kelda.vzr.vitrine") << c.name;
        ASSERT_TRUE(entry.userInfo) << c.name;
        const bedrock::Value* address = entry.userInfo->find("catalogURL");
        ASSERT_NE(address, nullptr) << c.name;
        ASSERT_NE(address->asText(), nullptr) << c.name;
        EXPECT_EQ(*address->asText(), c.address) << c.name;
        const bedrock::Value* items = entry.userInfo->find("items");
        EXPECT_EQ(items ? items->asInteger().value_or(-2) : -1, c.items) << c.name;
        EXPECT_EQ(entry.text.find("s3cr3t"), std::string::npos) << c.name;
    }
}

TEST_F(ContentManagerTest, MissingFileIsDownloadedAgainAndFailuresBackOff) {
    auto clock = std::make_shared<orbis::ManualClock>(bedrock::Date{800000000});
    orbis::Clock::setCurrent(clock);
    ContentServer server;
    auto manager = playingSpringBeside(server, "gone");
    ASSERT_TRUE(manager);

    fs::remove(screen->plays[0].file);
    manager->updatePlayingContent();
    ASSERT_TRUE(spin([&] { return screen->plays.size() == 2; }));
    EXPECT_EQ(server.hits("/videos/spring.mp4"), 2);
    EXPECT_EQ(contents(screen->plays[1].file), "spring video");

    // A video that keeps failing is asked for again after 5 s, then 10 s.
    manager->setSelectedVideo(manager->videoItems()[0]);
    ASSERT_EQ(manager->selectedVideo()->id, "gone");
    ASSERT_TRUE(spin([&] { return server.hits("/videos/gone.mp4") == 1 && manager->retryDelay() == 10s; }));
    spin([] { return false; }, 200ms);
    EXPECT_EQ(server.hits("/videos/gone.mp4"), 1);
    clock->advance(5s);
    ASSERT_TRUE(spin([&] { return server.hits("/videos/gone.mp4") == 2 && manager->retryDelay() == 20s; }));
    clock->advance(5s);
    spin([] { return false; }, 200ms);
    EXPECT_EQ(server.hits("/videos/gone.mp4"), 2);
    clock->advance(5s);
    ASSERT_TRUE(spin([&] { return server.hits("/videos/gone.mp4") == 3; }));
    orbis::Clock::setCurrent(nullptr);
}

TEST_F(ContentManagerTest, ARetailCatalogThatFailsAtStartIsTriedAgainWithBackoffUntilItArrives) {
    auto clock = std::make_shared<orbis::ManualClock>(bedrock::Date{800000000});
    orbis::Clock::setCurrent(clock);
    // The catalog's server answers 503 until it is up.
    std::atomic<bool> up = false;
    vitrine::testing::LoopbackServer server;
    server.get("/catalog.plist", [&](const httplib::Request&, httplib::Response& response) {
        if (!up) {
            response.status = 503;
            return;
        }
        auto data = test::xmlPlist("<dict><key>Campaigns</key><dict><key>spring</key>" +
                                   campaign(server.url("/videos/spring.mp4"), "") + "</dict></dict>");
        response.set_content(std::string(data.begin(), data.end()), "application/x-plist");
    });
    server.server().set_keep_alive_timeout(1);  // the shared session keeps its connection
    server.start();
    provisionRetail(server.url("/catalog.plist"));
    auto manager = ContentManager::make(host);
    const auto hits = [&] { return server.requestCount(); };

    // 5 s, then 10 s, then 20 s after each failure.
    struct Step {
        std::chrono::seconds advance;
        int hits;
        std::chrono::seconds nextDelay;
    };
    for (const Step& step : {Step{0s, 1, 10s}, Step{5s, 2, 20s}, Step{10s, 3, 40s}}) {
        clock->advance(step.advance);
        ASSERT_TRUE(spin([&] { return hits() == step.hits && manager->catalogRetryDelay() == step.nextDelay; }))
            << step.hits << " " << hits();
        spin([] { return false; }, 100ms);
        EXPECT_EQ(hits(), step.hits);
    }
    clock->advance(19s);
    spin([] { return false; }, 100ms);
    EXPECT_EQ(hits(), 3);

    up = true;
    clock->advance(1s);
    ASSERT_TRUE(spin([&] { return manager->videoItems().size() == 1; }));
    EXPECT_EQ(hits(), 4);
    EXPECT_EQ(manager->catalogRetryDelay(), 5s);
    clock->advance(10min);
    spin([] { return false; }, 100ms);
    EXPECT_EQ(hits(), 4);
    orbis::Clock::setCurrent(nullptr);
}

// A server that sends a byte now and then, never silent for long, is cut at
// the limit: a catalog fetch at its deadline, a video download at its
// minimum rate. The log names the address and the limit, the retry schedule
// runs, and what played goes on playing.
TEST_F(ContentManagerTest, ARequestThatDripsEndsAtItsLimitAndIsTriedAgain) {
    auto clock = std::make_shared<orbis::ManualClock>(bedrock::Date{800000000});
    orbis::Clock::setCurrent(clock);
    ScopedTransferLimits limits(
        {.catalogFetchDeadline = 1500ms, .videoMinimumBytesPerSecond = 1000, .videoSlowPeriod = 2s});
    ContentServer server;
    auto manager = playingSpringBeside(server, "summer");
    ASSERT_TRUE(manager);
    const int clears = screen->clears;
    const auto drip = [](const httplib::Request&, httplib::Response& response) {
        vitrine::testing::LoopbackServer::drip(response, 100ms);
    };
    // Waits for the first log entry after `before` that starts with `text`.
    const auto nextEntry = [](const std::string& text, std::size_t before) {
        std::vector<chronicle::LogEntry> entries;
        EXPECT_TRUE(spin([&] { return (entries = logged(text)).size() > before; }, 20s)) << text;
        return entries.size() > before ? entries[before] : chronicle::LogEntry{};
    };

    // The catalog.
    server.setAnswer("/catalog.plist", drip);
    const std::size_t catalogFailures = logged("Failed to get Video Items.").size();
    const int catalogHits = server.hits("/catalog.plist");
    const auto start = std::chrono::steady_clock::now();
    manager->refreshContent();
    const chronicle::LogEntry failed = nextEntry("Failed to get Video Items.", catalogFailures);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6500ms);  // the server would drip for 30 s
    EXPECT_NE(failed.text.find("The request did not finish within its limit of 1.5 s."), std::string::npos)
        << failed.text;
    const bedrock::Value* address = failed.userInfo ? failed.userInfo->find("catalogURL") : nullptr;
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(*address->asText(), server.url("/catalog.plist"));
    ASSERT_TRUE(spin([&] { return manager->catalogRetryDelay() == 10s; }));
    EXPECT_EQ(manager->videoItems().size(), 2u);
    EXPECT_EQ(screen->plays.size(), 1u);
    EXPECT_EQ(screen->clears, clears);
    server.setAnswer("/catalog.plist", nullptr);
    clock->advance(5s);
    ASSERT_TRUE(spin([&] { return server.hits("/catalog.plist") == catalogHits + 2; }));

    // A video.
    server.setAnswer("/videos/summer.mp4", drip);
    const std::size_t downloadFailures = logged("Video Download Failed.").size();
    manager->setSelectedVideo(manager->videoItems()[1]);
    ASSERT_EQ(manager->selectedVideo()->id, "summer");
    const chronicle::LogEntry downloadFailed = nextEntry("Video Download Failed.", downloadFailures);
    const std::string slow = "The transfer moved fewer than 1000 bytes a second for 2 s.";
    EXPECT_NE(downloadFailed.text.find(slow), std::string::npos) << downloadFailed.text;
    const bedrock::Value* source =
        downloadFailed.userInfo ? downloadFailed.userInfo->find("taskDebugDescription") : nullptr;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(*source->asText(), server.url("/videos/summer.mp4"));
    auto shown = DownloadManager::shared().displayError();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->errorMessage, slow);
    ASSERT_TRUE(spin([&] { return manager->retryDelay() == 10s; }));
    server.setVideo("/videos/summer.mp4", "summer video");
    server.setAnswer("/videos/summer.mp4", nullptr);
    clock->advance(5s);
    ASSERT_TRUE(spin([&] { return !screen->plays.empty() && contents(screen->plays.back().file) == "summer video"; }));
    orbis::Clock::setCurrent(nullptr);
}

std::string oneCampaign(const std::string& id, const std::string& url, const std::string& hash) {
    auto data = test::xmlPlist("<dict><key>Campaigns</key><dict><key>" + id + "</key>" + campaign(url, hash) +
                               "</dict></dict>");
    return std::string(data.begin(), data.end());
}

bool refresh(ContentManager& manager) {
    bool refreshed = false;
    manager.refreshContent([&] { refreshed = true; });
    return spin([&] { return refreshed; });
}

TEST_F(ContentManagerTest, NewBytesAtTheSameAddressAreDownloadedOnceAndPlayed) {
    ContentServer server;
    const std::string path = "/videos/spring.mp4";
    server.setVideo(path, "first cut");
    server.setCatalog(oneCampaign("spring", server.url(path), sha256Hex("first cut")));
    provisionRetail(server.url("/catalog.plist"));
    defaults.set(SelectedVideoKey, "spring");
    auto manager = ContentManager::make(host);
    manager->setScreensaver(screen);
    ASSERT_TRUE(spin([&] { return !screen->plays.empty() && contents(screen->plays.back().file) == "first cut"; }));

    // A restart meets the same address with new bytes and a new hash.
    server.setVideo(path, "second cut");
    server.setCatalog(oneCampaign("spring", server.url(path), sha256Hex("second cut")));
    manager.reset();
    auto again = std::make_shared<FakeScreensaver>();
    manager = ContentManager::make(host);
    manager->setScreensaver(again);
    ASSERT_TRUE(spin([&] { return !again->plays.empty() && contents(again->plays.back().file) == "second cut"; }));
    spin([] { return false; }, 300ms);
    EXPECT_EQ(server.hits(path), 2);
    EXPECT_EQ(contents(again->plays.back().file), "second cut");
    EXPECT_EQ(again->clears, 0);  // the first cut played until the second was there
}

// A downloaded file goes once no record the catalog names refers to it: when
// its replacement plays, and at the next start for what an earlier run left.
TEST_F(ContentManagerTest, AReplacedFileIsRemovedOnceNoRecordNamesIt) {
    ContentServer server;
    server.setVideo("/videos/old.mp4", "old cut");
    server.setVideo("/videos/new.mp4", "new cut");
    server.setVideo("/videos/shared.mp4", "shared cut");
    auto catalog = [&](const std::string& spring) {
        auto data =
            test::xmlPlist("<dict><key>Campaigns</key><dict><key>spring</key>" + campaign(server.url(spring), "") +
                           "<key>autumn</key>" + campaign(server.url("/videos/shared.mp4"), "") + "</dict></dict>");
        return std::string(data.begin(), data.end());
    };
    auto plays = [&](FakeScreensaver& on, const std::string& cut) {
        return !on.plays.empty() && contents(on.plays.back().file) == cut;
    };
    auto recordOf = [&](const std::string& path) {
        return VideoFile::find(
            VideoFileLookupDescriptor{std::nullopt, orbis::URL::parse(server.url(path)), std::nullopt},
            *StoreManager::shared().viewContext());
    };
    server.setCatalog(catalog("/videos/old.mp4"));
    provisionRetail(server.url("/catalog.plist"));
    defaults.set(SelectedVideoKey, "spring");
    auto manager = ContentManager::make(host);
    manager->setScreensaver(screen);
    ASSERT_TRUE(spin([&] { return plays(*screen, "old cut"); }));
    const fs::path content = DownloadManager::contentFolder();

    // The item's address changes: once the new cut plays, the old file goes.
    server.setCatalog(catalog("/videos/new.mp4"));
    ASSERT_TRUE(refresh(*manager));
    ASSERT_TRUE(spin([&] { return plays(*screen, "new cut"); }));
    EXPECT_FALSE(fs::exists(content / "old.mp4"));
    EXPECT_FALSE(recordOf("/videos/old.mp4")->fileRelativeURL());

    // A file that another item still names stays.
    server.setCatalog(catalog("/videos/shared.mp4"));
    ASSERT_TRUE(refresh(*manager));
    ASSERT_TRUE(spin([&] { return plays(*screen, "shared cut"); }));
    EXPECT_FALSE(fs::exists(content / "new.mp4"));
    server.setCatalog(catalog("/videos/new.mp4"));
    ASSERT_TRUE(refresh(*manager));
    ASSERT_TRUE(spin([&] { return plays(*screen, "new cut"); }));
    EXPECT_EQ(contents(content / "shared.mp4"), "shared cut");

    // At a start: a record of an address the catalog no longer names, left
    // with its file by an earlier run, gives it up; files no download
    // record names stay.
    manager.reset();
    const std::string gone = server.url("/videos/gone.mp4");
    vitrine::testing::writeFile(content / "gone.mp4", "left by an earlier run");
    vitrine::testing::writeFile(content / "vitrine-demo.webm", "no record");
    vitrine::testing::writeFile(content / "local.mp4", "a file of the device");
    auto left = insertRecord(gone);
    left->setFileRelativeURL(orbis::URL::parse("Library/Application%20Support/ScreensaverContent/gone.mp4"));
    auto local = StoreManager::shared().viewContext()->insertNewObject<VideoFile>(VideoFile::entityName());
    local->setFileRelativeURL(orbis::URL::parse("Library/Application%20Support/ScreensaverContent/local.mp4"));
    StoreManager::shared().viewContext()->save();
    auto again = std::make_shared<FakeScreensaver>();
    manager = ContentManager::make(host);
    manager->setScreensaver(again);
    ASSERT_TRUE(spin([&] { return plays(*again, "new cut"); }));
    EXPECT_TRUE(spin([&] { return !fs::exists(content / "gone.mp4"); }));
    EXPECT_FALSE(recordOf("/videos/gone.mp4")->fileRelativeURL());
    for (const char* kept : {"vitrine-demo.webm", "local.mp4", "new.mp4", "shared.mp4"})
        EXPECT_TRUE(fs::exists(content / kept)) << kept;
    EXPECT_TRUE(local->fileRelativeURL());
}

TEST_F(ContentManagerTest, AFailedReplacementKeepsTheLastVerifiedFilePlaying) {
    auto clock = std::make_shared<orbis::ManualClock>(bedrock::Date{800000000});
    orbis::Clock::setCurrent(clock);
    SmallDisk disk(DownloadManager::contentFolder(), 1024 * 1024);  // before any file lands there
    ContentServer server;
    const std::string newCut(64 * 1024, 'n');
    using Answer = vitrine::testing::LoopbackServer::Handler;
    struct Case {
        std::string name;
        Answer answer;  // the failing answer for the new cut; none: a full disk
    };
    const std::vector<Case> cases{
        {"disk", nullptr},
        {"hash",
         [](const httplib::Request&, httplib::Response& response) { response.set_content("other", "video/mp4"); }},
        {"cut",
         [&](const httplib::Request&, httplib::Response& response) {
             vitrine::testing::LoopbackServer::dropAfter(response, 1000, newCut.size());
         }},
        {"oversized",  // more bytes than announced, on a connection that ends with them
         [&](const httplib::Request&, httplib::Response& response) {
             response.set_header("Connection", "close");
             response.set_content_provider(1000, "video/mp4", [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                 sink.write(newCut.data(), newCut.size());
                 return true;
             });
         }},
        {"redirect",
         [](const httplib::Request&, httplib::Response& response) { response.set_redirect("file:///etc/hostname"); }}};
    provisionRetail(server.url("/catalog.plist"));
    defaults.set(SelectedVideoKey, "spring");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.answer && !disk.mounted()) {
            std::printf("full disk not tried: cannot mount a tmpfs here (needs root)\n");
            continue;
        }
        const std::string oldPath = "/videos/old-" + c.name + ".mp4", newPath = "/videos/new-" + c.name + ".mp4";
        const std::string oldCut = "old cut " + c.name;
        server.setVideo(oldPath, oldCut);
        server.setCatalog(oneCampaign("spring", server.url(oldPath), sha256Hex(oldCut)));
        auto playsOld = [&](FakeScreensaver& screen) {
            return !screen.plays.empty() && contents(screen.plays.back().file) == oldCut;
        };
        auto screen = std::make_shared<FakeScreensaver>();
        auto manager = ContentManager::make(host);
        manager->setScreensaver(screen);
        ASSERT_TRUE(spin([&] { return playsOld(*screen); }));

        // The item gets a new cut that cannot be had.
        server.setVideo(newPath, newCut);
        server.setAnswer(newPath, c.answer);
        if (!c.answer) disk.fillLeaving(newCut.size() / 2);
        server.setCatalog(oneCampaign("spring", server.url(newPath), sha256Hex(newCut)));
        const int clears = screen->clears;
        ASSERT_TRUE(refresh(*manager));
        ASSERT_TRUE(spin([&] { return server.hits(newPath) == 1 && manager->retryDelay() == 10s; }));
        EXPECT_TRUE(DownloadManager::shared().displayError());
        EXPECT_TRUE(playsOld(*screen));
        EXPECT_EQ(screen->clears, clears);

        // After a restart the old cut plays again, and the new one is tried once, then after the pause.
        // The shared download manager forgets the failed download on the main queue after its
        // observers; a restart in the same process waits for that (a new process would not).
        bool forgotten = false;
        orbis::DispatchQueue::main().async([&] { forgotten = true; });
        ASSERT_TRUE(spin([&] { return forgotten; }));
        manager.reset();
        screen = std::make_shared<FakeScreensaver>();
        manager = ContentManager::make(host);
        manager->setScreensaver(screen);
        ASSERT_TRUE(spin([&] { return server.hits(newPath) >= 2 && manager->retryDelay() == 10s; }));
        EXPECT_TRUE(playsOld(*screen));
        EXPECT_EQ(screen->clears, 0);
        const int tries = server.hits(newPath);
        ASSERT_TRUE(refresh(*manager));  // nothing asks again during the pause
        spin([] { return false; }, 100ms);
        EXPECT_EQ(server.hits(newPath), tries);
        EXPECT_TRUE(playsOld(*screen));

        // Once the new cut can be had, the retry after the pause plays it.
        server.setAnswer(newPath, nullptr);
        if (!c.answer) disk.empty();
        clock->advance(5s);
        ASSERT_TRUE(spin([&] { return contents(screen->plays.back().file) == newCut; }));
        EXPECT_EQ(server.hits(newPath), tries + 1);
        EXPECT_EQ(screen->clears, 0);

        // An item that leaves the catalog is still cleared.
        if (&c == &cases.back()) {
            server.setCatalog(oneCampaign("autumn", server.url(newPath), sha256Hex(newCut)));
            std::size_t plays = screen->plays.size();
            ASSERT_TRUE(refresh(*manager));
            EXPECT_FALSE(manager->selectedVideo());
            EXPECT_GT(screen->clears, 0);
            EXPECT_EQ(screen->plays.size(), plays);
        }
        defaults.set(SelectedVideoKey, "spring");
    }
    orbis::Clock::setCurrent(nullptr);
}

TEST_F(ContentManagerTest, ChannelCatalogAndLegacyFallback) {
    fs::path support = orbis::paths::applicationSupport();
    vitrine::testing::writeFile(support / "Videos" / "a.mp4", "local a");
    auto assetFor = [](const std::string& path, const std::string& model) {
        return "<dict><key>URL</key><string>" + path +
               "</string><key>Orientations</key><string>landscape</string><key>DeviceDescriptor</key>"
               "<dict><key>ModelIdentifiers</key><array><string>" +
               model + "</string></array></dict></dict>";
    };
    auto data = test::xmlPlist(
        "<dict><key>Settings</key><dict><key>VideoSynchronized</key><true/></dict><key>VideoItems</key><dict>"
        "<key>1</key><dict><key>id</key><string>other</string><key>Assets</key><array>" +
        assetFor("Videos/a.mp4", "Phone9,9") +
        "</array></dict><key>2</key><dict><key>id</key><string>ours</string><key>Rotation</key><integer>90</integer>"
        "<key>Assets</key><array>" +
        assetFor("Videos/a.mp4", "Kiosk1,1") + "</array></dict></dict></dict>");
    vitrine::testing::writeFile(support / ChannelContentProvider::plistName, std::string(data.begin(), data.end()));

    auto manager = ContentManager::make(host);
    EXPECT_EQ(manager->context(), DemoContext::Channel);
    ASSERT_TRUE(host->settings);
    EXPECT_EQ(host->settings->synchronizedPlay, true);
    ASSERT_EQ(manager->videoItems().size(), 2u);  // read before make() returned
    ASSERT_TRUE(manager->selectedVideo());
    EXPECT_EQ(manager->selectedVideo()->id, "ours");
    manager->setScreensaver(screen);
    ASSERT_TRUE(spin([&] { return screen->plays.size() == 1; }));
    EXPECT_EQ(fs::canonical(screen->plays[0].file), fs::canonical(support / "Videos" / "a.mp4"));
    EXPECT_EQ(screen->plays[0].options.rotation, 90);
    EXPECT_EQ(screen->plays[0].options.orientations, OrientationMask::landscape);

    // The older layout: items "0", "1" from the positions.
    auto legacy = test::xmlPlist(
        "<dict><key>settings</key><dict/><key>videos</key><array>"
        "<dict><key>modelIdentifiers</key><array><string>Kiosk1,1</string></array>"
        "<key>landscapeVideoURL</key><string>Videos/a.mp4</string></dict>"
        "<dict><key>OrbisUserInterfaceIdiom</key><integer>1</integer>"
        "<key>portraitVideoURL</key><string>Videos/a.mp4</string></dict></array></dict>");
    vitrine::testing::writeFile(support / ChannelContentProvider::plistName, std::string(legacy.begin(), legacy.end()));
    bool refreshed = false;
    manager->refreshContent([&] { refreshed = true; });
    EXPECT_TRUE(refreshed);
    ASSERT_EQ(manager->videoItems().size(), 2u);
    EXPECT_EQ(manager->videoItems()[0].id, "0");
    EXPECT_EQ(manager->selectedVideo()->id, "0");  // "ours" went away; the first live compatible one
}

TEST_F(ContentManagerTest, WithoutProviderNothingPlaysAndNothingCrashes) {
    auto manager = ContentManager::make(host);  // a Channel device without its catalog
    EXPECT_EQ(manager->provider(), nullptr);
    bool refreshed = false;
    manager->refreshContent([&] { refreshed = true; });
    EXPECT_TRUE(refreshed);
    manager->setScreensaver(screen);
    EXPECT_TRUE(screen->plays.empty());
    EXPECT_EQ(screen->clears, 1);
    bool failed = false;
    manager->fetchCurrentFile([&](FailableResult<std::shared_ptr<VideoFile>> file) { failed = file.isFailure(); });
    EXPECT_TRUE(failed);
}

// An observer of the start-up notifications may ask for the process's
// manager while it is being made, and gets that manager. Made once a
// process, so in a child of its own; an alarm stops a child that hangs.
TEST(SharedContentManager, ObserversOfItsStartUpReachItWhileItIsMade) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(static_cast<unsigned>(20 * vitrine::testing::sanitizerSlowdown));
            auto catalog = test::xmlPlist(
                "<dict><key>VideoItems</key><dict><key>1</key><dict><key>id</key><string>first</string>"
                "<key>Assets</key><array><dict><key>URL</key><string>Videos/a.mp4</string>"
                "<key>Orientations</key><string>all</string></dict></array></dict></dict></dict>");
            vitrine::testing::writeFile(orbis::paths::applicationSupport() / ChannelContentProvider::plistName,
                                        std::string(catalog.begin(), catalog.end()));
            ContentManager::setSharedHost(std::make_shared<ContentHostDouble>());

            std::string seen;
            auto record = [&](const orbis::Notification& note) {
                const ContentManager& shared = ContentManager::shared();
                auto selected = shared.selectedVideo();
                seen += note.name.substr(note.name.rfind('.') + 1) + "(" + std::to_string(shared.videoItems().size()) +
                        "," + (selected ? selected->id : "none") + ") ";
            };
            auto& center = orbis::NotificationCenter::defaultCenter();
            auto items = center.addObserver(VideoItemsDidChange, nullptr, std::nullopt, record);
            auto selection = center.addObserver(SelectedItemDidChange, nullptr, std::nullopt, record);
            const ContentManager& made = ContentManager::shared();
            std::fprintf(stderr, "seen: %s| %s\n", seen.c_str(), &made == &ContentManager::shared() ? "same" : "other");
            orbis::UserDefaults::synchronizeAll();
            std::error_code ignored;
            fs::remove_all(vitrine::testing::dataRoot(), ignored);
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "seen: itemsDidChange\\(1,none\\) selectedItemChanged\\(1,first\\) \\| same");
}

// MARK: - Formats the screensaver plays

class CatalogPlayback : public ContentManagerTest {
protected:
    void SetUp() override {
        orbis::media::Player::setSinkDescriptions("fakesink sync=true", "fakesink sync=true");
        AppDelegate::install(std::make_shared<AppDelegate>(std::nullopt));
    }
    void TearDown() override {
        AppDelegate::install(nullptr);
        orbis::media::Player::setSinkDescriptions(std::nullopt, std::nullopt);
    }
};

TEST_F(CatalogPlayback, H264WithAACInMP4AndHEVCInMOVAreDownloadedAndPlayedWithTheirPicture) {
    using vitrine::testing::ClipFormat;
    struct Case {
        const char* name;
        ClipFormat format;
        std::string path;
    };
    const Case cases[] = {{"H.264 and AAC in MP4", ClipFormat::mp4H264AAC, "/videos/spring.mp4"},
                          {"HEVC in MOV", ClipFormat::movHEVC, "/videos/spring.mov"}};
    ContentServer server;
    provisionRetail(server.url("/catalog.plist"));
    defaults.set(SelectedVideoKey, "spring");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = contents(vitrine::testing::makeTestClip({.seconds = 2, .format = c.format}));
        ASSERT_FALSE(clip.empty());
        server.setVideo(c.path, clip);
        server.setCatalog(oneCampaign("spring", server.url(c.path), sha256Hex(clip)));
        auto manager = ContentManager::make(host);
        auto screensaver = ScreensaverViewController::make();
        manager->setScreensaver(screensaver);
        const auto& player = screensaver->player();
        // The player's item once it is the downloaded file.
        const auto delivered = [&]() -> std::shared_ptr<orbis::media::PlayerItem> {
            auto file = manager->fetchCurrentFile();
            auto location = file ? file->fileURL() : std::nullopt;
            auto item = player->currentItem();
            return location && item && item->url().filePath() == location->filePath() ? item : nullptr;
        };
        // Playing with a picture: a file whose sound alone decodes plays too, without one.
        const auto played = [&] {
            return delivered() && player->timeControlStatus() == orbis::media::TimeControlStatus::playing &&
                   player->displayedFrameTime().has_value();
        };
        const auto failed = [&] {
            return delivered() && delivered()->status() == orbis::media::PlayerItemStatus::failed;
        };
        spin([&] { return played() || failed(); }, 30s);
        auto item = delivered();
        EXPECT_TRUE(played()) << (item && item->error() ? item->error()->localizedDescription() : "no error");
        EXPECT_EQ(server.hits(c.path), 1);
    }
}

// MARK: - Nightly refresh

struct ZoneGuard {
    explicit ZoneGuard(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        unsetenv("TZ");
        tzset();
    }
};

TEST(NightlyRefresh, NextMidnightAcrossDaylightSavingChanges) {
    ZoneGuard zone("America/Santiago");  // clocks go from 00:00 to 01:00 on 6 September 2026
    orbis::Calendar calendar(orbis::TimeZone::local());
    struct Case {
        orbis::DateComponents from;
        orbis::DateComponents expected;
    };
    for (const Case& c :
         std::vector<Case>{{{2026, 3, 10, 15, 0, 0}, {2026, 3, 11, 0, 0, 0}},
                           {{2026, 3, 11, 0, 0, 0}, {2026, 3, 12, 0, 0, 0}},
                           {{2026, 9, 5, 15, 0, 0}, {2026, 9, 6, 1, 0, 0}},     // no midnight that day
                           {{2026, 4, 4, 22, 0, 0}, {2026, 4, 5, 0, 0, 0}}}) {  // the night clocks go back
        auto next = ContentManager::nextAutorefreshDate(calendar.date(c.from));
        auto parts = calendar.components(next);
        parts.weekday = 0;
        EXPECT_EQ(parts, c.expected) << c.from.month << "/" << c.from.day;
    }
}

TEST(NightlyRefresh, TimerFiresAtMidnightRefreshesAndSchedulesTheNext) {
    ZoneGuard zone("Europe/Zurich");
    orbis::Calendar calendar(orbis::TimeZone::local());
    auto clock =
        std::make_shared<orbis::ManualClock>(calendar.date({2026, 10, 24, 15, 0, 0}), orbis::TimeZone::local());
    orbis::Clock::setCurrent(clock);
    ContentServer server;
    auto data = test::xmlPlist("<dict><key>Campaigns</key><dict/></dict>");
    server.setCatalog(std::string(data.begin(), data.end()));
    auto& defaults = orbis::UserDefaults::standard();
    defaults.set(NextRefreshDateKey, calendar.date({2026, 10, 1, 0, 0, 0}));  // passed: no refresh for it
    provisionRetail(server.url("/catalog.plist"));
    auto manager = ContentManager::make(std::make_shared<ContentHostDouble>());
    ASSERT_TRUE(spin([&] { return server.hits("/catalog.plist") == 1; }));
    EXPECT_EQ(defaults.date(NextRefreshDateKey), calendar.date({2026, 10, 25, 0, 0, 0}));
    spin([] { return false; }, 100ms);
    EXPECT_EQ(server.hits("/catalog.plist"), 1);

    clock->advance(9h);
    ASSERT_TRUE(spin([&] { return server.hits("/catalog.plist") == 2; }));
    EXPECT_EQ(defaults.date(NextRefreshDateKey), calendar.date({2026, 10, 26, 0, 0, 0}));
    // 25 October has 25 hours in Zurich.
    clock->advance(24h);
    spin([] { return false; }, 100ms);
    EXPECT_EQ(server.hits("/catalog.plist"), 2);
    clock->advance(1h);
    ASSERT_TRUE(spin([&] { return server.hits("/catalog.plist") == 3; }));
    orbis::Clock::setCurrent(nullptr);
}

TEST(NightlyRefresh, ARefreshFiredNightsLateRunsOnceAndTheNextIsTheComingMidnight) {
    // As after the clock was set forward past several midnights.
    ZoneGuard zone("Europe/Zurich");
    orbis::Calendar calendar(orbis::TimeZone::local());
    auto clock =
        std::make_shared<orbis::ManualClock>(calendar.date({2026, 10, 24, 15, 0, 0}), orbis::TimeZone::local());
    orbis::Clock::setCurrent(clock);
    ContentServer server;
    auto data = test::xmlPlist("<dict><key>Campaigns</key><dict/></dict>");
    server.setCatalog(std::string(data.begin(), data.end()));
    provisionRetail(server.url("/catalog.plist"));
    auto manager = ContentManager::make(std::make_shared<ContentHostDouble>());
    ASSERT_TRUE(spin([&] { return server.hits("/catalog.plist") == 1; }));

    manager->scheduleNextAutoupdate(calendar.date({2026, 10, 21, 0, 0, 0}));
    ASSERT_TRUE(spin([&] { return server.hits("/catalog.plist") >= 2; }));
    spin([] { return false; }, 300ms);
    EXPECT_EQ(server.hits("/catalog.plist"), 2);
    EXPECT_EQ(orbis::UserDefaults::standard().date(NextRefreshDateKey), calendar.date({2026, 10, 25, 0, 0, 0}));
    EXPECT_EQ(manager->autoUpdateTimer()->fireDate(), calendar.date({2026, 10, 25, 0, 0, 0}));
    manager.reset();
    orbis::Clock::setCurrent(nullptr);
}

TEST(NightlyRefresh, FutureStoredDateStays) {
    auto& defaults = orbis::UserDefaults::standard();
    bedrock::Date later = orbis::Clock::current().now().addingTimeInterval(3 * 3600);
    defaults.set(NextRefreshDateKey, later);
    ContentManager manager(std::make_shared<ContentHostDouble>(), nullptr, DemoContext::Retail);
    manager.setupAutorefreshTimer();
    EXPECT_EQ(defaults.date(NextRefreshDateKey), later);
    ASSERT_TRUE(manager.autoUpdateTimer());
    EXPECT_EQ(manager.autoUpdateTimer()->fireDate(), later);
}

}  // namespace

namespace {

TEST(DeviceProperties, SerialFromOverrideElseDeviceFactsElseFirmwareElseNone) {
    vitrine::testing::TemporaryDirectory folder;
    const auto plist = [](const std::string& serial) {
        return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
               "<key>SerialNumber</key><string>" +
               serial + "</string></dict></plist>";
    };
    const auto facts = orbis::paths::configuration() / "Device.plist";
    const auto override = orbis::paths::configuration() / "DeviceProperties.plist";
    sysoracle::Sysoracle::setSources(std::nullopt, folder.path());
    EXPECT_FALSE(vitrine::DeviceProperties::valueForProperty("SerialNumber"));
    EXPECT_FALSE(vitrine::currentDevice().serialNumber);

    // Each source in turn, the later ones winning over the earlier.
    vitrine::testing::writeFile(folder / "product_serial", "  FW-123 \n");
    EXPECT_EQ(vitrine::currentDevice().serialNumber, "FW-123");
    vitrine::testing::writeFile(facts, plist("FACTS-7"));
    EXPECT_EQ(vitrine::currentDevice().serialNumber, "FACTS-7");
    vitrine::testing::writeFile(override, plist("KIOSK-9"));
    EXPECT_EQ(vitrine::DeviceProperties::valueForProperty("SerialNumber"), "KIOSK-9");

    // An answer that disappears leaves the last one in the real record.
    std::filesystem::remove(override);
    std::filesystem::remove(facts);
    std::filesystem::remove(folder / "product_serial");
    EXPECT_EQ(vitrine::currentDevice().serialNumber, "FACTS-7");
    sysoracle::Sysoracle::setSources(std::nullopt, std::nullopt);
}

TEST(StoreContext, DecidedByRetailSettingsBeingADictionary) {
    EXPECT_EQ(vitrine::demoContext("Retail"), vitrine::DemoContext::Retail);
    EXPECT_FALSE(vitrine::demoContext("retail"));
    EXPECT_FALSE(vitrine::demoContext("Retail "));
    EXPECT_EQ(vitrine::currentDeviceContext(), vitrine::DemoContext::Channel);
    auto provision = [](const std::string& inner) {
        vitrine::testing::writeFile(
            orbis::paths::configuration() / "com.kelda.configuration.managed.plist",
            R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + inner + "</dict></plist>");
        orbis::ManagedConfiguration::shared().reload();
    };
    provision("<key>RetailSettings</key><string>yes</string>");
    EXPECT_EQ(vitrine::currentDeviceContext(), vitrine::DemoContext::Channel);
    provision("<key>RetailSettings</key><dict/>");
    EXPECT_EQ(vitrine::currentDeviceContext(), vitrine::DemoContext::Retail);
}

}  // namespace
