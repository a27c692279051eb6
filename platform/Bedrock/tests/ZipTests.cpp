/*
 * Builds archives from a small temporary tree and reads them back with two independent readers,
 * the unzip tool and libzip. The tests cover entry names, contents, modes, compression,
 * encryption, progress reports and failures. The fixture writes the input files first, a test
 * calls zipFiles, and a reader opened afterwards inspects the finished archive. Failure tests look
 * at the error thrown and at what is left on disk.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Bedrock/Zip.hpp"
#include "TestSupport.hpp"

namespace fs = std::filesystem;
using bedrock::Zip;
using bedrock::ZipError;
using vitrine::testing::readFile;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

namespace {

// A status of -1 means that the command could not be started or did not exit normally; otherwise
// it is the exit code.
struct Command {
    int status = -1;
    std::string output;
};

Command run(const std::string& command) {
    Command result;
    // Standard error is merged into the output, so a failed check can print the tool's complaint.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    // Reads until the command closes its output. Draining the pipe before pclose keeps a talkative
    // command from blocking on a full pipe while this process waits for it.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Whether the unzip tool, an independent reader, finds the archive sound.
void expectUnzipAccepts(const fs::path& archive) {
    // -t tests the entries' checksums without extracting them, and -q shortens the output. The
    // path is put in single quotes, so it must not contain one itself.
    Command test = run("unzip -tq '" + archive.string() + "'");
    EXPECT_EQ(test.status, 0) << test.output;
}

// Reads archives back with libzip, which, unlike the unzip tool, reads
// AES-encrypted entries.
class ZipReader {
public:
    explicit ZipReader(const fs::path& archive) {
        int code = 0;
        zip_ = zip_open(archive.c_str(), ZIP_RDONLY, &code);
        // A failed open is reported but does not end the test. The methods below therefore check
        // for a null archive and return empty or default values instead of crashing.
        EXPECT_TRUE(zip_) << archive << " cannot be opened: libzip error " << code;
    }
    ~ZipReader() {
        // Closes the archive without writing anything back, which suits a read-only use.
        if (zip_) zip_discard(zip_);
    }
    // Copying is disabled because two readers would each discard the same handle.
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Entry names, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        if (!zip_) return names;
        zip_int64_t count = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            names.emplace_back(zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0));
        }
        // Sorting makes the comparison independent of the order in which entries were stored.
        std::sort(names.begin(), names.end());
        return names;
    }

    zip_stat_t stat(const std::string& name) const {
        zip_stat_t stat;
        // Initialised first, so the caller gets a defined struct even if the lookup fails.
        zip_stat_init(&stat);
        if (zip_) {
            EXPECT_EQ(zip_stat(zip_, name.c_str(), 0, &stat), 0) << name;
        }
        return stat;
    }

    // The Unix mode stored with the entry.
    zip_uint32_t mode(const std::string& name) const {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_) {
            // An unknown name gives -1, which the cast turns into a huge index. The attribute call
            // then fails and the expectation reports it.
            const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
            EXPECT_EQ(zip_file_get_external_attributes(zip_, static_cast<zip_uint64_t>(index), 0, &system, &attributes),
                      0);
            EXPECT_EQ(system, ZIP_OPSYS_UNIX) << name;
        }
        // For entries made on Unix the mode sits in the upper 16 bits of the external attributes,
        // hence the check of the system above.
        return attributes >> 16;
    }

    // The entry's contents, or the libzip error code when it cannot be read.
    std::variant<std::string, int> contents(const std::string& name, const char* password = nullptr) const {
        if (!zip_) return -1;
        // A null password means that none is given, so opening an encrypted entry fails with a
        // code the tests can compare.
        zip_file_t* file = zip_fopen_encrypted(zip_, name.c_str(), 0, password);
        if (!file) {
            zip_error_t* error = zip_get_error(zip_);
            return zip_error_code_zip(error);
        }
        std::string contents;
        char buffer[4096];
        for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) {
            contents.append(buffer, static_cast<size_t>(n));
        }
        zip_fclose(file);
        return contents;
    }

private:
    zip_t* zip_ = nullptr;
};

using Contents = std::variant<std::string, int>;

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tree covers a file at the top, one in a subfolder, and an empty folder, which can
        // only show up in an archive through an entry of its own. The 20000 equal bytes make
        // compression easy to detect.
        writeFile(logs_ / "a.csv", "alpha\n");
        writeFile(logs_ / "sub" / "b.csv", std::string(20000, 'b'));
        fs::create_directories(logs_ / "empty");
        writeFile(dir_ / "single.txt", "single");
    }

    TemporaryDirectory dir_;
    fs::path logs_ = dir_ / "logs";
    fs::path archive_ = dir_ / "out" / "archive.zip";
};

TEST_F(ZipTest, StoresFoldersUnderTheirNameAndFilesByName) {
    // zipFiles does not create the archive's folder; the failure cases below expect zipFailed when
    // it is missing.
    fs::create_directories(archive_.parent_path());
    std::vector<double> progress;
    Zip::zipFiles({logs_, dir_ / "single.txt"}, archive_, std::nullopt, Zip::Compression::defaultCompression,
                  [&](double fraction) { progress.push_back(fraction); });

    expectUnzipAccepts(archive_);
    ZipReader reader(archive_);
    // Folders have entries ending in a slash, and paths start at the name of the item passed in,
    // not at the temporary directory.
    EXPECT_EQ(reader.names(), (std::vector<std::string>{"logs/", "logs/a.csv", "logs/empty/", "logs/sub/",
                                                        "logs/sub/b.csv", "single.txt"}));
    EXPECT_EQ(reader.contents("logs/a.csv"), Contents("alpha\n"));
    EXPECT_EQ(reader.contents("logs/sub/b.csv"), Contents(std::string(20000, 'b')));
    EXPECT_EQ(reader.contents("single.txt"), Contents("single"));
    ASSERT_FALSE(progress.empty());
    // Reports may repeat a value but never go back, and the last must be exactly 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
}

// The progress follows what was read of the files, so a log that compresses
// well moves it across the whole track while it is read, not only up to its
// compression ratio; the entries keep their files' modes.
TEST_F(ZipTest, ProgressFollowsTheFilesReadAcrossTheWholeTrack) {
    std::string rows;
    // Builds at least 4 MiB of similar rows, which compress well and take long enough to read for
    // many progress reports.
    for (int i = 0; rows.size() < 4 * 1024 * 1024; ++i)
        rows += "2019-11-20T14:03:05Z,info,com.kelda.vzr.vitrine,Export row " + std::to_string(i) + "\n";
    writeFile(dir_ / "logs.csv", rows);
    // Sets a mode of exactly 0600, so the check below does not depend on the process's umask.
    fs::permissions(dir_ / "logs.csv", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::create_directories(archive_.parent_path());
    std::vector<double> progress;
    Zip::zipFiles({dir_ / "logs.csv", dir_ / "single.txt"}, archive_, std::nullopt,
                  Zip::Compression::defaultCompression, [&](double fraction) { progress.push_back(fraction); });

    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    // The last report is 1.0 in any case, so the one before it shows how far reading alone moved
    // the progress.
    EXPECT_GT(progress[progress.size() - 2], 0.95) << "reached before the end, as the files were read";
    double widest = 0;
    for (std::size_t i = 1; i < progress.size(); ++i) widest = std::max(widest, progress[i] - progress[i - 1]);
    // Going from 0 to 1 in steps of at most 0.05 takes at least 20 steps, so a handful of coarse
    // reports would fail here.
    EXPECT_LE(widest, 0.05) << "no jump across the track";

    ZipReader reader(archive_);
    EXPECT_EQ(reader.contents("logs.csv"), Contents(rows));
    // 0100600 is the regular-file type, 0100000, combined with read and write for the owner, 0600.
    EXPECT_EQ(reader.mode("logs.csv"), 0100600u);
    expectUnzipAccepts(archive_);
}

TEST_F(ZipTest, FolderIsNamedAfterItsLastComponentHoweverSpelled) {
    fs::path archive = dir_ / "spelled.zip";
    // Plain filename() would give an empty name, ".." and "." for these three paths, so the
    // folder's name has to come from the resolved path. Each round writes over the same archive.
    for (const fs::path& spelling : {logs_ / "", logs_ / "sub" / "..", logs_ / "."}) {
        SCOPED_TRACE(spelling);
        Zip::zipFiles({spelling}, archive, std::nullopt, Zip::Compression::defaultCompression);
        EXPECT_EQ(ZipReader(archive).names(),
                  (std::vector<std::string>{"logs/", "logs/a.csv", "logs/empty/", "logs/sub/", "logs/sub/b.csv"}));
    }
}

TEST_F(ZipTest, CompressionSettings) {
    const std::pair<Zip::Compression, zip_uint16_t> cases[] = {
        {Zip::Compression::noCompression, ZIP_CM_STORE},
        {Zip::Compression::bestSpeed, ZIP_CM_DEFLATE},
        {Zip::Compression::defaultCompression, ZIP_CM_DEFLATE},
        {Zip::Compression::bestCompression, ZIP_CM_DEFLATE},
    };
    fs::path archive = dir_ / "c.zip";
    for (auto [compression, method] : cases) {
        SCOPED_TRACE(static_cast<int>(compression));
        Zip::zipFiles({logs_ / "sub"}, archive, std::nullopt, compression);
        ZipReader reader(archive);
        zip_stat_t stat = reader.stat("sub/b.csv");
        // The three deflate levels share one method number, so this check separates storing from
        // deflating but not the levels from each other.
        EXPECT_EQ(stat.comp_method, method);
        if (method == ZIP_CM_DEFLATE) {
            // 20000 equal bytes must shrink to less than a twentieth of their size.
            EXPECT_LT(stat.comp_size, 1000u);
        }
        EXPECT_EQ(reader.contents("sub/b.csv"), Contents(std::string(20000, 'b')));
    }
    // Each case replaced the archive, so this tests the one from the last case, bestCompression.
    expectUnzipAccepts(archive);
}

TEST_F(ZipTest, ArchiveInsideAZippedFolderIsNeverStored) {
    // The output lies in the folder being zipped. Storing it would put an archive inside itself,
    // so its name must be missing from the entries in both rounds.
    fs::path inside = logs_ / "logs.zip";
    // The second run finds the first archive in the folder.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Zip::zipFiles({logs_}, inside, std::nullopt, Zip::Compression::defaultCompression);
        EXPECT_EQ(ZipReader(inside).names(),
                  (std::vector<std::string>{"logs/", "logs/a.csv", "logs/empty/", "logs/sub/", "logs/sub/b.csv"}));
    }
    // Also when named directly, or through another spelling of the path.
    Zip::zipFiles({inside, dir_ / "single.txt"}, dir_ / "." / "logs" / "logs.zip", std::nullopt,
                  Zip::Compression::defaultCompression);
    // The archive is both an input and, spelled differently, the output. It is skipped without an
    // error and the other item is still stored.
    EXPECT_EQ(ZipReader(inside).names(), std::vector<std::string>{"single.txt"});
}

TEST_F(ZipTest, FailuresThrowAndLeaveNoArchive) {
    writeFile(dir_ / "plain-file", "x");
    struct Case {
        const char* name;
        std::vector<fs::path> paths;
        fs::path archive;
        bedrock::ZipErrorCase expected;
    };
    const Case cases[] = {
        {"missing item", {logs_, dir_ / "missing.txt"}, dir_ / "missing.zip", bedrock::ZipErrorCase::fileNotFound},
        {"folder of the archive is a file", {logs_}, dir_ / "plain-file" / "a.zip", bedrock::ZipErrorCase::zipFailed},
        {"folder of the archive is missing", {logs_}, dir_ / "nowhere" / "a.zip", bedrock::ZipErrorCase::zipFailed},
        {"archive path is a folder", {dir_ / "single.txt"}, logs_ / "empty", bedrock::ZipErrorCase::zipFailed},
        {"nothing to zip", {}, dir_ / "empty.zip", bedrock::ZipErrorCase::zipFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the case where the archive path is a folder, the path exists beforehand and must not
        // be expected to vanish.
        bool existedBefore = fs::exists(c.archive);
        try {
            Zip::zipFiles(c.paths, c.archive, std::nullopt, Zip::Compression::defaultCompression);
            // Reached only if zipFiles returned normally. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << "no error";
        } catch (const ZipError& error) {
            EXPECT_EQ(error.errorCase(), c.expected) << error.what();
            EXPECT_EQ(error.errorCode(), static_cast<int>(c.expected));
        }
        if (!existedBefore) {
            EXPECT_FALSE(fs::exists(c.archive));
        }
        // Matches ".zip" anywhere in the name, so a temporary file with something added after the
        // extension is found as well. Only direct entries of the temporary directory are looked
        // at.
        auto leftovers = std::count_if(fs::directory_iterator(dir_.path()), fs::directory_iterator(), [](auto& entry) {
            return entry.path().filename().string().find(".zip") != std::string::npos;
        });
        EXPECT_EQ(leftovers, 0) << "no temporary file left";
    }
}

TEST_F(ZipTest, FailureKeepsAnEarlierArchiveUnchanged) {
    // The placeholder need not be a real archive, since the test only compares its bytes before
    // and after the failed call.
    writeFile(archive_, "earlier");
    EXPECT_THROW(Zip::zipFiles({dir_ / "missing"}, archive_, std::nullopt, Zip::Compression::defaultCompression),
                 ZipError);
    EXPECT_EQ(readFile(archive_), "earlier");
}

TEST(ZipError, MessagesAndLogInfo) {
    ZipError missing = ZipError::fileNotFound("/data/a.csv");
    EXPECT_STREQ(missing.what(), "File not found: /data/a.csv");
    // The code is the numeric value of the error case: 0 for fileNotFound and 1 for zipFailed. The
    // log info repeats the parts of the message as separate fields.
    EXPECT_EQ(missing.errorCode(), 0);
    EXPECT_EQ(*missing.additionalLogInfo(), (bedrock::Dictionary{{"path", "/data/a.csv"}}));
    ZipError failed = ZipError::zipFailed("/data/a.zip", "disk full");
    EXPECT_EQ(failed.message(), "Zip failed: /data/a.zip: disk full");
    EXPECT_EQ(failed.errorCode(), 1);
    EXPECT_EQ(*failed.additionalLogInfo(), (bedrock::Dictionary{{"path", "/data/a.zip"}, {"reason", "disk full"}}));
}

TEST_F(ZipTest, PasswordEncryptsEveryFileWithAes) {
    fs::path archive = dir_ / "secret.zip";
    Zip::zipFiles({logs_}, archive, std::string("s3cret"), Zip::Compression::defaultCompression);
    ZipReader reader(archive);
    // The reader was given no password, so encryption covers the contents but leaves entry names
    // readable.
    EXPECT_EQ(reader.names(),
              (std::vector<std::string>{"logs/", "logs/a.csv", "logs/empty/", "logs/sub/", "logs/sub/b.csv"}));
    EXPECT_EQ(reader.stat("logs/a.csv").encryption_method, ZIP_EM_AES_256);
    EXPECT_EQ(reader.contents("logs/a.csv", "s3cret"), Contents("alpha\n"));
    EXPECT_EQ(reader.contents("logs/sub/b.csv", "s3cret"), Contents(std::string(20000, 'b')));
    // A missing and a wrong password give different libzip codes, so a reader can tell the two
    // apart.
    EXPECT_EQ(reader.contents("logs/a.csv"), Contents(ZIP_ER_NOPASSWD));
    EXPECT_EQ(reader.contents("logs/a.csv", "wrong"), Contents(ZIP_ER_WRONGPASSWD));
    EXPECT_EQ(readFile(archive).find("alpha"), std::string::npos);
}

TEST_F(ZipTest, EmptyPasswordMeansNoEncryption) {
    fs::path archive = dir_ / "open.zip";
    // The optional is set but holds an empty string, which must act like nullopt and not encrypt
    // with an empty key.
    Zip::zipFiles({dir_ / "single.txt"}, archive, std::string(), Zip::Compression::defaultCompression);
    ZipReader reader(archive);
    EXPECT_EQ(reader.stat("single.txt").encryption_method, ZIP_EM_NONE);
    EXPECT_EQ(reader.contents("single.txt"), Contents("single"));
}

}  // namespace
