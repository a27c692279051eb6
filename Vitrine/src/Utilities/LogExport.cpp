#include "Vitrine/Utilities/LogExport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Bedrock/Zip.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/Logger.hpp"
#include "Orbis/Paths.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"

namespace fs = std::filesystem;

namespace vitrine {
namespace {

void makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("Unable to create the export folder", folder,
                                   std::error_code(errno, std::generic_category()));
}

void restrictToOwner(const fs::path& file) {
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
}

bool writeDeviceInfo(const fs::path& location, const std::string& text) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(location, error))) {
        if (!fs::remove(location, error) || error)
            throw fs::filesystem_error("Unable to remove the old device information file", location, error);
    }
    const int fd = ::open(location.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == text.size() && ::close(fd) == 0;
    if (!complete) {
        if (written != text.size()) ::close(fd);
        fs::remove(location, error);
        return false;
    }
    return true;
}

}  // namespace

std::string LogExport::stamp(bedrock::Date date) {
    return bedrock::ISO8601DateFormatter().string(date);
}

LogExportFiles LogExport::run(const fs::path& temporaryDirectory, bedrock::Date now) {
    return run(temporaryDirectory, now, deviceInfoText(), {});
}

LogExportFiles LogExport::run(const fs::path& temporaryDirectory, bedrock::Date now, const std::string& deviceInfo,
                              const std::function<void(const Progress&)>& progress) {
    const std::string time = stamp(now);
    LogExportFiles files;
    const std::string folderName = "Vitrine-LogExport-" + time;
    files.folder = temporaryDirectory / folderName;
    makePrivateFolder(files.folder);

    // Written once: the log redacts every entry as it stores it.
    files.logFile = files.folder / ("logs-" + time + ".csv");
    Progress done;
    std::function<void(std::size_t)> written;
    if (progress)
        written = [&](std::size_t entries) {
            done.entriesWritten = entries;
            progress(done);
        };
    chronicle::Logger::exportLogsToCSVFile(files.logFile, written);
    restrictToOwner(files.logFile);

    const fs::path deviceInfoFile = files.folder / deviceInfoFileName;
    std::vector<fs::path> contents{files.logFile};
    if (writeDeviceInfo(deviceInfoFile, deviceInfo)) {
        files.deviceInfoFile = deviceInfoFile;
        contents.push_back(deviceInfoFile);
    }

    files.archive = files.folder / (folderName + ".zip");
    bedrock::Zip::Progress zipped;
    if (progress)
        zipped = [&](double fraction) {
            done.zipped = fraction;
            progress(done);
        };
    bedrock::Zip::zipFiles(contents, files.archive, std::nullopt, bedrock::Zip::Compression::defaultCompression,
                           zipped);
    restrictToOwner(files.archive);
    return files;
}

std::string LogExport::deviceInfoText() {
    const SystemInfo info;
    bedrock::Dictionary members;
    members.set("modelIdentifier", bedrock::Value(appDelegate().modelIdentifier()));
    members.set("Orbis", bedrock::Value(info.systemVersion));
    members.set("applicationVersion", bedrock::Value(info.applicationVersion.value_or("No App Version")));
    members.set("applicationBuild", bedrock::Value(info.applicationBuild.value_or("No Build Version")));
    return bedrock::json::serialize(bedrock::Value(std::move(members)));
}

bool LogExport::writeDeviceInfoFile(const fs::path& location) {
    return writeDeviceInfo(location, deviceInfoText());
}

fs::path LogExport::outbox() {
    const fs::path folder = orbis::paths::dataRoot() / "Exports";
    std::error_code error;
    if (!fs::is_directory(folder, error)) makePrivateFolder(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    return folder;
}

fs::path LogExport::deliverToOutbox(const fs::path& archive) {
    const fs::path copy = outbox() / archive.filename();
    fs::copy_file(archive, copy, fs::copy_options::overwrite_existing);
    restrictToOwner(copy);
    return copy;
}

}  // namespace vitrine
