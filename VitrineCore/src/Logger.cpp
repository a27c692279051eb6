#include "VitrineCore/Logger.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UUID.hpp"

namespace vitrinecore {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwFileError(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A file written through a large buffer; throws on the first failure.
class OutputFile {
public:
    OutputFile(const fs::path& path, std::FILE* file) : path_(path), file_(file) {
        if (!file_) throwFileError("Cannot write the file", path_);
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    ~OutputFile() {
        if (file_) std::fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* get() const { return file_; }
    void put(std::string_view text) {
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            throwFileError("Cannot write the file", path_);
    }
    void close() {
        std::FILE* file = std::exchange(file_, nullptr);
        if (std::fclose(file) != 0) throwFileError("Cannot write the file", path_);
    }

private:
    fs::path path_;
    std::FILE* file_;
};

// A file of the folder that no name leads to: gone once closed.
std::FILE* unnamedFile(const fs::path& folder) {
    std::string name = (folder / "logs.ids-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file) ::close(fd);
    return file;
}

// {"logs": [entries], "ids": [identifiers]}, written pretty as
// bedrock::json::serialize writes it, an entry at a time as the log is read;
// the identifiers wait in an unnamed file until the entries are written.
void writeJSON(const fs::path& path) {
    OutputFile out(path, std::fopen(path.c_str(), "wb"));
    OutputFile ids(path.parent_path(), unnamedFile(path.parent_path()));
    bedrock::json::WriteOptions pretty;
    pretty.pretty = true;
    // An element of an array in a member of the document: two levels deeper.
    constexpr std::string_view kElement = "\n    ";
    std::size_t count = 0;
    std::string text;
    out.put("{\n  \"logs\" : [");
    chronicle::Logger::eachEntry([&](chronicle::LogEntry&& entry) {
        const std::string_view before = count++ == 0 ? kElement : ",\n    ";
        bedrock::Dictionary exported = chronicle::exportDictionary(entry);
        // As the entry has it, valid UTF-8.
        const std::string identifier = bedrock::json::serialize(*exported.find("identifier"));
        const std::string written = bedrock::json::serialize(bedrock::Value(std::move(exported)), pretty);
        text.assign(before);
        for (const char c : written) {
            text.push_back(c);
            if (c == '\n') text.append(4, ' ');
        }
        out.put(text);
        ids.put(before);
        ids.put(identifier);
    });
    const std::string_view close = count == 0 ? "]" : "\n  ]";
    out.put(close);
    out.put(",\n  \"ids\" : [");
    std::rewind(ids.get());
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, ids.get())) > 0;) out.put({buffer, n});
    if (std::ferror(ids.get())) throwFileError("Cannot read back the identifiers", path);
    out.put(close);
    out.put("\n}");
    out.close();
}

// The log's database files as they are on disk: the files set aside, with
// their write-ahead logs when they hold anything, under the name they have beside the database
// ("logs.sqlite.damaged-<seconds>"), then the database itself.
void copyDatabases(const fs::path& folder) {
    const fs::path database = chronicle::Logger::databaseFileURL();
    const std::string prefix = database.filename().string();
    for (const fs::path& aside : chronicle::Logger::databaseFilesSetAside()) {
        const std::string name = Logger::sqliteFileName + aside.filename().string().substr(prefix.size());
        fs::copy_file(aside, folder / name);
        const fs::path wal = aside.string() + "-wal";
        std::error_code error;
        if (fs::is_regular_file(wal, error) && fs::file_size(wal, error) > 0 && !error)
            fs::copy_file(wal, folder / (name + "-wal"));
    }
    fs::copy_file(database, folder / Logger::sqliteFileName);
}

}  // namespace

const chronicle::Logger& logger() {
    // Never destroyed: worker threads may still log while the process exits.
    static const auto& instance =
        *new chronicle::Logger(Logger::moduleIdentifier, [](chronicle::LogEntry&) { return true; });
    return instance;
}

void Logger::error(const std::exception& error, std::string message, std::optional<bedrock::Dictionary> userInfo,
                   std::source_location where) {
    logger().error(error, std::move(message), std::move(userInfo), std::nullopt, where);
}

void Logger::error(const std::exception& error, std::string message, std::optional<bedrock::Dictionary> userInfo,
                   std::string_view file, std::string_view function, int line) {
    logger().error(message + " " + error.what(), std::move(userInfo), std::nullopt, file, function, line,
                   chronicle::shouldLogStackTrace());
}

fs::path Logger::makeTemporaryDirectory() {
    fs::path parent = orbis::paths::temporary();
    fs::create_directories(parent);
    fs::path folder = parent / orbis::makeUUIDString();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw fs::filesystem_error("Cannot create the folder", folder, std::error_code(errno, std::generic_category()));
    }
    // The umask can only narrow the mode; this makes it exactly owner-only.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

fs::path Logger::exportAll(const bedrock::Zip::Progress& progress) {
    const fs::path folder = makeTemporaryDirectory();
    try {
        // The database keeps recent entries in its write-ahead log until flushed.
        chronicle::Logger::flush();
        copyDatabases(folder);

        chronicle::Logger::exportLogsToCSVFile(folder / csvFileName);
        writeJSON(folder / jsonFileName);

        const fs::path archive = folder / zipFileName;
        bedrock::Zip::zipFiles({folder}, archive, std::nullopt, bedrock::Zip::Compression::defaultCompression,
                               progress);
        return archive;
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
}

void Logger::removeAbandonedExports() {
    const auto isExportName = [](const std::string& name) {
        // A folder named by a UUID (makeTemporaryDirectory) ...
        if (name.size() != 36) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (name[i] == '-')) return false;
            if (!dash && !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
        }
        return true;
    };
    const auto holdsOnlyExportFiles = [](const fs::path& folder) {
        std::error_code error;
        for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error))
            if (!item->path().filename().string().starts_with("logs.")) return false;
        return !error;
    };
    std::error_code error;
    std::vector<fs::path> abandoned;
    for (fs::directory_iterator item(orbis::paths::temporary(), error), end; !error && item != end;
         item.increment(error)) {
        // ... holding nothing but the export's own files ("logs.*"), or nothing.
        if (isExportName(item->path().filename().string()) && item->is_directory(error) && !item->is_symlink(error) &&
            holdsOnlyExportFiles(item->path()))
            abandoned.push_back(item->path());
    }
    for (const fs::path& folder : abandoned) fs::remove_all(folder, error);
}

}  // namespace vitrinecore
