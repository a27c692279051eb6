/*
 * Exercises video file records from lookup to disk: how a lookup becomes a predicate, which stored
 * locations resolve to a path, how saves report, and when an asset reuses a record or gets a new
 * one. The fixture's tests work on a store in a temporary folder, through one context that the
 * manager's saves also cover. Completions are awaited by spinning the main run loop, for up to
 * five seconds. The last test stands outside the fixture, because it checks the shared store under
 * the application support folder.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "TestSupport.hpp"
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Models/VideoAsset.hpp"
#include "Vitrine/Models/VideoFile.hpp"

namespace vitrine {
namespace {

using namespace std::chrono_literals;

std::optional<orbis::URL> url(const char* text) {
    return orbis::URL::parse(text);
}

TEST(VideoFileLookupDescriptor, Predicates) {
    // The fields run hash, source, relative location. Unset ones drop out of the predicate, and
    // those set are joined with AND in that order.
    VideoFileLookupDescriptor sourceOnly{{}, url("https://h.test/a.mp4"), {}};
    VideoFileLookupDescriptor allThree{"ab", url("https://h.test/a.mp4"), url("Library/a.mp4")};
    EXPECT_EQ(sourceOnly.predicate().description(), R"((sourceURL == "https://h.test/a.mp4"))");
    EXPECT_EQ(allThree.predicate().description(),
              R"((sha256Hash == "ab" AND sourceURL == "https://h.test/a.mp4" AND fileRelativeURL == "Library/a.mp4"))");
    // With nothing set the lookup must match no record; an empty AND would be true of every one.
    EXPECT_EQ(VideoFileLookupDescriptor{}.predicate().description(), "FALSEPREDICATE");
}

class VideoFileStore : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = std::make_unique<StoreManager>(folder_ / "Model.sqlite");
        context_ = manager_->viewContext();
    }
    // The record is inserted but not saved, so the context has changes afterwards. A null location
    // leaves the record without one.
    std::shared_ptr<VideoFile> newRecord(const char* relative) {
        auto record = context_->insertNewObject<VideoFile>(VideoFile::entityName());
        if (relative) record->setFileRelativeURL(url(relative));
        return record;
    }

    // Members are destroyed in reverse order, so the context and the manager go before the folder
    // that holds their store file.
    testing::TemporaryDirectory folder_;
    std::unique_ptr<StoreManager> manager_;
    std::shared_ptr<stowage::ManagedObjectContext> context_;
};

TEST_F(VideoFileStore, FileURLStaysInTheContainer) {
    auto record = newRecord("Library/Application%20Support/ScreensaverContent/a.mp4");
    ASSERT_TRUE(record->fileURL());
    EXPECT_EQ(record->fileURL()->filePath(),
              orbis::paths::dataRoot() / "Library" / "Application Support" / "ScreensaverContent" / "a.mp4");
    EXPECT_FALSE(newRecord(nullptr)->fileURL());
    // Each entry must be refused in its decoded form too: %2E%2E is "..", and %2F is a slash.
    // "Application%20Supportx" shares the folder's name only as a string prefix, so whole path
    // components have to match, and in the same case. The folder itself is no file below it.
    for (const char* unsafe :
         {"../x.mp4", "Library/../../x.mp4", "/etc/passwd", "file:///etc/passwd", "https://h.test/a.mp4",
          "Library//a.mp4", "./a.mp4", "%2E%2E/x.mp4", "Library/a%2F..%2F..%2Fx", "a.mp4?x=1",
          // Inside the container but outside the application-support folder.
          "x.mp4", "Configuration/com.kelda.configuration.managed.plist", "Library/Preferences/a.plist",
          "Library/Application%20Support", "Library/Application%20Supportx/a.mp4",
          "library/Application%20Support/a.mp4"}) {
        SCOPED_TRACE(unsafe);
        auto parsed = url(unsafe);
        // Without this check, an entry that failed to parse would leave the record with no
        // location, and the expectation below would pass for the wrong reason.
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(newRecord(unsafe)->fileURL());
    }
    // A Channel catalog's files lie anywhere below its folder.
    auto channel = newRecord("Library/Application%20Support/videos/spring-portrait.mp4");
    ASSERT_TRUE(channel->fileURL());
    EXPECT_EQ(channel->fileURL()->filePath(),
              orbis::paths::dataRoot() / "Library" / "Application Support" / "videos" / "spring-portrait.mp4");
}

TEST_F(VideoFileStore, SavesAlwaysReport) {
    std::vector<FailableResult<bool>> results;
    manager_->save([&](FailableResult<bool> result) { results.push_back(result); });
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return results.size() == 1; }, 5s));
    EXPECT_EQ(*results[0].body(), false);  // nothing saved, but the caller hears so

    newRecord("Library/a.mp4");
    manager_->save([&](FailableResult<bool> result) { results.push_back(result); });
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return results.size() == 2; }, 5s));
    EXPECT_EQ(*results[1].body(), true);
    EXPECT_FALSE(context_->hasChanges());
}

// A null source or location leaves that URL unset, which is different from setting an empty one.
VideoAsset asset(std::optional<std::string> hash, const char* source, const char* relative) {
    VideoAsset made;
    made.sha256Hash = std::move(hash);
    if (source) made.sourceURL = url(source);
    if (relative) made.fileRelativeURL = url(relative);
    return made;
}

TEST_F(VideoFileStore, AssetRecords) {
    // A container asset gets its location at once.
    auto local = asset("aa", nullptr, "Library/Application%20Support/v/a.mp4").fetchFile(*context_);
    EXPECT_EQ(local->sha256Hash(), "aa");
    EXPECT_TRUE(local->fileURL());
    // The new record is already saved when fetchFile returns.
    EXPECT_FALSE(context_->hasChanges());

    // A downloaded file is kept for the same hash and source.
    auto remote = asset("bb", "https://h.test/b.mp4", nullptr);
    auto record = remote.fetchFile(*context_);
    EXPECT_FALSE(record->fileRelativeURL());
    record->setFileRelativeURL(url("Library/Application%20Support/ScreensaverContent/b.mp4"));
    context_->save();
    // This compares pointers: the same object must come back, not a second record with equal
    // values.
    EXPECT_EQ(remote.fetchFile(*context_), record);
    EXPECT_TRUE(record->fileRelativeURL());

    // A new hash means a new record without a file; the old one stays.
    auto changed = asset("cc", "https://h.test/b.mp4", nullptr).fetchFile(*context_);
    EXPECT_NE(changed, record);
    EXPECT_FALSE(changed->fileRelativeURL());
    // The three are "aa", "bb" and "cc"; the repeated fetch of "bb" added none.
    EXPECT_EQ(context_->count(VideoFile::fetchRequest()), 3u);

    // No hash now: the record found by source loses its hash and its file.
    auto unhashed = asset(std::nullopt, "https://h.test/b.mp4", nullptr).fetchFile(*context_);
    EXPECT_FALSE(unhashed->sha256Hash());
    EXPECT_FALSE(unhashed->fileRelativeURL());

    // Nothing to look up by: a new record every time.
    auto first = asset(std::nullopt, nullptr, nullptr).fetchFile(*context_);
    auto second = asset(std::nullopt, nullptr, nullptr).fetchFile(*context_);
    EXPECT_NE(first, second);

    // Found again by its source alone, as the download manager does.
    auto bySource = VideoFile::find({{}, url("https://h.test/b.mp4"), {}}, *context_);
    ASSERT_TRUE(bySource);
    EXPECT_EQ(bySource->sourceURL()->absoluteString(), "https://h.test/b.mp4");
}

TEST(VideoFileSharedStore, FetchFileCompletesOnTheMainQueue) {
    std::optional<FailableResult<std::shared_ptr<VideoFile>>> result;
    bool onMain = false;
    asset("dd", "https://h.test/d.mp4", nullptr).fetchFile([&](FailableResult<std::shared_ptr<VideoFile>> r) {
        // The thread is noted inside the completion, as the test body could not tell afterwards
        // where it ran.
        onMain = orbis::DispatchQueue::isMainThread();
        result = r;
    });
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return result.has_value(); }, 5s));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(result->isSuccess());
    EXPECT_EQ((*result->body())->sha256Hash(), "dd");
    EXPECT_TRUE(std::filesystem::exists(orbis::paths::applicationSupport() / "Model.sqlite"));
}

}  // namespace
}  // namespace vitrine
