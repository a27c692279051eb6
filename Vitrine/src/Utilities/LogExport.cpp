#include "Vitrine/Utilities/LogExport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Bedrock/ISO8601DateFormatter.hpp"
#include "Bedrock/TextFormats.hpp"
#include "Bedrock/Zip.hpp"
#include "Chronicle/Logger.hpp"
#include "Fetchwell/Redaction.hpp"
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

// The CSV with the values of secret-named keys in every field shortened (the
// user info of entries is JSON text), so no token leaves the device in full.
std::string redactedCSV(const std::string& csv) {
    std::string out;
    out.reserve(csv.size());
    std::size_t at = 0;
    while (at <= csv.size()) {
        // One field: quoted (with "" for a quote) or plain up to the next separator.
        std::string field;
        bool quoted = false;
        if (at < csv.size() && csv[at] == '"') {
            quoted = true;
            ++at;
            while (at < csv.size()) {
                if (csv[at] == '"') {
                    if (at + 1 < csv.size() && csv[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += csv[at++];
            }
        } else {
            const std::size_t end = csv.find_first_of(",\r\n", at);
            field = csv.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? csv.size() : end;
        }
        const std::string shown = fetchwell::redactingSecrets(field);
        if (quoted || shown.find_first_of(",\"\r\n") != std::string::npos) {
            out += '"';
            for (char c : shown) out += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += '"';
        } else {
            out += shown;
        }
        // The separator that ends the field, if any.
        const std::size_t next = csv.find_first_of(",\r\n", at);
        if (next == std::string::npos) {
            out += csv.substr(at);
            break;
        }
        out += csv.substr(at, next - at);
        if (csv[next] == '\r' && next + 1 < csv.size() && csv[next + 1] == '\n') {
            out += "\r\n";
            at = next + 2;
        } else {
            out += csv[next];
            at = next + 1;
        }
        if (at == csv.size()) break;
    }
    return out;
}

void redactFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string shown = redactedCSV(csv);
    if (shown == csv) return;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << shown;
    if (!out.flush())
        throw fs::filesystem_error("Unable to write the log file", file, std::make_error_code(std::errc::io_error));
}

}  // namespace

std::string LogExport::stamp(bedrock::Date date) {
    return bedrock::ISO8601DateFormatter().string(date);
}

LogExportFiles LogExport::run(const fs::path& temporaryDirectory, bedrock::Date now) {
    const std::string time = stamp(now);
    LogExportFiles files;
    const std::string folderName = "Vitrine-LogExport-" + time;
    files.folder = temporaryDirectory / folderName;
    makePrivateFolder(files.folder);

    files.logFile = files.folder / ("logs-" + time + ".csv");
    chronicle::Logger::exportLogsToCSVFile(files.logFile);
    restrictToOwner(files.logFile);
    redactFile(files.logFile);

    const fs::path deviceInfo = files.folder / deviceInfoFileName;
    std::vector<fs::path> contents{files.logFile};
    if (writeDeviceInfoFile(deviceInfo)) {
        files.deviceInfoFile = deviceInfo;
        contents.push_back(deviceInfo);
    }

    files.archive = files.folder / (folderName + ".zip");
    bedrock::Zip::zipFiles(contents, files.archive);
    restrictToOwner(files.archive);
    return files;
}

bool LogExport::writeDeviceInfoFile(const fs::path& location) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(location, error))) {
        if (!fs::remove(location, error) || error)
            throw fs::filesystem_error("Unable to remove the old device information file", location, error);
    }
    const SystemInfo info;
    bedrock::Dictionary members;
    members.set("modelIdentifier", bedrock::Value(appDelegate().modelIdentifier()));
    members.set("Orbis", bedrock::Value(info.systemVersion));
    members.set("applicationVersion", bedrock::Value(info.applicationVersion.value_or("No App Version")));
    members.set("applicationBuild", bedrock::Value(info.applicationBuild.value_or("No Build Version")));
    const std::string text = bedrock::json::serialize(bedrock::Value(std::move(members)));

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
