// The platform session's download and upload tasks against a loopback server.

#include <gtest/gtest.h>

#include <filesystem>

#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/URLSession.hpp"
#include "RunLoopSpin.hpp"
#include "TestSupport.hpp"

using namespace fetchwelltest;
using vitrine::testing::StandardLoopbackServer;

namespace {

// Each test gets its own server and session. Completions are asked for on the main queue, so tests
// spin the run loop while they wait; simply blocking the thread would keep the callbacks from
// running.
class URLSessionTransferTest : public ::testing::Test {
protected:
    // Runs while the members still exist, so a transfer left over from a failed assertion is
    // cancelled before the server goes away.
    void TearDown() override { session->invalidateAndCancel(); }

    // Declared before the session so that it is destroyed after it.
    StandardLoopbackServer server;
    std::shared_ptr<orbis::URLSession> session =
        orbis::URLSession::make(orbis::URLSessionConfiguration::ephemeral(), nullptr, orbis::DispatchQueue::main());
};

TEST_F(URLSessionTransferTest, DownloadWritesTheBodyToAFileRemovedAfterTheCompletion) {
    std::optional<std::filesystem::path> file;
    std::string contents;
    bool done = false;
    std::vector<orbis::URLSessionTask::Progress> progress;
    auto task = session->downloadTask(
        orbis::URLRequest(*orbis::URL::parse(server.url("/item"))),
        [&](std::optional<orbis::URL> location, orbis::URLResponsePtr response, std::optional<orbis::URLError> error) {
            EXPECT_FALSE(error);
            EXPECT_EQ(response->asHTTP()->statusCode(), 200);
            // A failed ASSERT leaves just this lambda, so done stays false and the wait below
            // fails too.
            ASSERT_TRUE(location);
            file = location->filePath();
            // The file has to be read inside the completion, because it is deleted afterwards. The
            // path is kept so the test can check that.
            contents = vitrine::testing::readFile(*file);
            done = true;
        });
    task->setProgressHandler([&](const orbis::URLSessionTask::Progress& p) { progress.push_back(p); });
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(contents, R"({"name":"apple","count":2})");
    EXPECT_FALSE(std::filesystem::exists(*file));
    ASSERT_FALSE(progress.empty());
    // The last report must count the whole body, 26 bytes for this JSON.
    EXPECT_EQ(progress.back().bytesReceived, static_cast<std::int64_t>(contents.size()));
}

TEST_F(URLSessionTransferTest, AbandonedDownloadFilesGoAndARunningTransfersFileStays) {
    const std::filesystem::path folder = orbis::paths::temporary();
    // Two leftovers carry the prefix of download files and one file does not, so the cleanup is
    // tested for what it spares as well as for what it deletes.
    vitrine::testing::writeFile(folder / "URLSessionDownload-abandoned1", "left by a killed process");
    vitrine::testing::writeFile(folder / "URLSessionDownload-abandoned2", "left by a killed process");
    vitrine::testing::writeFile(folder / "unrelated", "kept");
    // Collects the files whose name starts with the download prefix; rfind with position 0 can
    // match at the start only.
    auto downloads = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind("URLSessionDownload-", 0) == 0) found.push_back(entry.path());
        return found;
    };
    std::string contents;
    bool done = false;
    auto task = session->downloadTask(
        orbis::URLRequest(*orbis::URL::parse(server.url("/slow"))),
        [&](std::optional<orbis::URL> location, orbis::URLResponsePtr, std::optional<orbis::URLError> error) {
            EXPECT_FALSE(error);
            if (location) contents = vitrine::testing::readFile(location->filePath());
            done = true;
        });
    task->resume();
    // Three files are the two leftovers plus the running transfer's own. Waiting for the request
    // as well makes sure the transfer has reached the server when the cleanup runs.
    ASSERT_TRUE(spinUntil([&] { return downloads().size() == 3 && server.requestCount() == 1; }));

    orbis::URLSession::removeAbandonedDownloads();
    ASSERT_EQ(downloads().size(), 1u);  // the running transfer's
    EXPECT_TRUE(std::filesystem::exists(folder / "unrelated"));
    // The answer is held back until here, so the download finishes into the file that survived the
    // cleanup.
    server.release();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(contents, "late");
    EXPECT_TRUE(downloads().empty());
}

TEST_F(URLSessionTransferTest, UploadReadsTheBodyFromAFile) {
    auto source = vitrine::testing::dataRoot() / "upload.bin";
    vitrine::testing::writeFile(source, "uploaded bytes");
    orbis::URLRequest request(*orbis::URL::parse(server.url("/echo")));
    request.setHTTPMethod("POST");
    request.setValue("text/plain", "Content-Type");

    struct Case {
        std::filesystem::path file;
        std::optional<std::string> echoed;
        std::optional<long> code;
    };
    // The second file is never written. Its completion must still come, with cannotOpenFile and no
    // data.
    const Case cases[] = {
        {source, "uploaded bytes", std::nullopt},
        {vitrine::testing::dataRoot() / "absent.bin", std::nullopt, orbis::URLError::cannotOpenFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        bool done = false;
        // Fresh optionals for each case: whatever the completion does not deliver stays nullopt
        // and matches the nullopt in the table.
        std::optional<std::string> echoed;
        std::optional<long> code;
        session
            ->uploadTask(
                request, c.file,
                [&](std::optional<bedrock::Data> data, orbis::URLResponsePtr, std::optional<orbis::URLError> error) {
                    if (data) echoed = text(*data);
                    if (error) code = error->code();
                    done = true;
                })
            ->resume();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_EQ(echoed, c.echoed);
        EXPECT_EQ(code, c.code);
    }
}

}  // namespace
