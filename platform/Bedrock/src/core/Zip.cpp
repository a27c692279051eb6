/*
 * Writes files and folders into one zip archive through libzip, with optional AES-256 encryption
 * and progress. The paths are first flattened into a list of entries with their archive names, so
 * a missing path throws before the archive is opened. Each file then becomes a libzip source,
 * wrapped when progress is wanted so that its reads are counted. Adding only registers the
 * sources: their bytes are read, compressed and written when the archive is closed. An archive
 * that is not closed, because something threw, is discarded.
 */
#include "Bedrock/Zip.hpp"

#include <algorithm>
#include <system_error>

#include "Orbis/ZipLibrary.hpp"

namespace bedrock {
namespace fs = std::filesystem;
namespace {

// libzip, once zipFiles has found it loaded.
const orbis::ZipLibrary& zip() {
    return *orbis::zipLibrary().body();
}

struct Item {
    fs::path source;   // empty for a folder entry
    std::string name;  // entry name; folders end with '/'
};

// The name a listed item is stored under: its last path component as given
// ("logs" for "/data/logs/"), or the resolved folder's name for "." and "..".
std::string rootName(const fs::path& item, const fs::path& canonical) {
    fs::path normal = item.lexically_normal();
    // A trailing slash leaves no filename: "logs/." normalises to "logs/", whose parent path is
    // "logs".
    if (!normal.has_filename()) normal = normal.parent_path();
    fs::path name = normal.filename();
    if (name.empty() || name == "." || name == "..") name = canonical.filename();
    return name.string();
}

void collectFolder(const fs::path& folder, const std::string& root, const fs::path& archive, std::vector<Item>& items) {
    // The root is empty for "/" itself: its children then get no prefix and no entry stands for
    // the folder.
    std::string prefix = root.empty() ? std::string() : root + "/";
    if (!prefix.empty()) items.push_back({{}, prefix});
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    // A failure to open the folder or to step further ends the loop with the error set, and the
    // check below turns it into an exception, so a partly read folder is never zipped.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::string name = prefix + entry.path().lexically_relative(folder).generic_string();
        std::error_code statusError;
        // The link's own status is asked here and its target's below. A link to a folder therefore
        // matches neither branch and is left out, while a link to a file is stored as that file's
        // content.
        if (fs::is_directory(entry.symlink_status(statusError))) {
            items.push_back({{}, name + "/"});
        } else if (fs::is_regular_file(entry.status(statusError)) && entry.path() != archive) {
            // An archive written into the folder being zipped must not take itself in.
            items.push_back({entry.path(), std::move(name)});
        }
    }
    if (error) throw ZipError::zipFailed(folder, error.message());
}

std::vector<Item> collectItems(const std::vector<fs::path>& paths, const fs::path& archive) {
    std::vector<Item> items;
    for (const fs::path& path : paths) {
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (!fs::exists(status)) throw ZipError::fileNotFound(path);
        // Links and relative parts are resolved so that the comparison with the archive's path,
        // resolved the same way, works.
        fs::path canonical = fs::canonical(path, error);
        if (error) throw ZipError::fileNotFound(path);
        if (fs::is_directory(status)) {
            collectFolder(canonical, rootName(path, canonical), archive, items);
        } else if (canonical != archive) {
            items.push_back({canonical, rootName(path, canonical)});
        }
    }
    return items;
}

std::pair<zip_int32_t, zip_uint32_t> methodAndLevel(Zip::Compression compression) {
    switch (compression) {
        case Zip::Compression::noCompression:
            return {ZIP_CM_STORE, 0};
        case Zip::Compression::bestSpeed:
            return {ZIP_CM_DEFLATE, 1};
        case Zip::Compression::defaultCompression:
            // In libzip level 0 means the method's default level, not the absence of compression,
            // which is why storing needs a method of its own above.
            return {ZIP_CM_DEFLATE, 0};
        case Zip::Compression::bestCompression:
            return {ZIP_CM_DEFLATE, 9};
    }
    return {ZIP_CM_DEFLATE, 0};
}

// The fraction of the files' bytes libzip has read (and so compressed and
// written), in steps of at least a thousandth.
struct ProgressState {
    const Zip::Progress* progress = nullptr;
    zip_uint64_t total = 0;
    zip_uint64_t read = 0;
    // Below any fraction, so that the first report of 0 gets through.
    double last = -1;

    void report(double fraction) {
        // More bytes may be read than were counted in the total, for instance from a file that
        // grew meanwhile.
        fraction = std::clamp(fraction, 0.0, 1.0);
        // Reports only ever rise. After 0.5, a fraction of 0.5004 is dropped and 0.502 passes; 1
        // passes whatever the step, but only once.
        if (fraction <= last || (fraction < 1 && fraction < last + 0.001)) return;
        last = fraction;
        (*progress)(fraction);
    }
    void add(zip_uint64_t bytes) {
        read += bytes;
        if (total > 0) report(static_cast<double>(read) / static_cast<double>(total));
    }
};

// A file's source that tells the progress what libzip reads of it. libzip's
// own progress counts what an entry wrote against what it holds, which for a
// compressed entry stops at its compression ratio.
struct CountedFile {
    zip_source_t* file = nullptr;
    ProgressState* progress = nullptr;
    zip_error_t error{};
};

// The callback libzip drives the wrapped source with: each command is handed on to the real file
// source, and only a successful read is also counted.
zip_int64_t countedFile(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* counted = static_cast<CountedFile*>(state);
    zip_source_t* file = counted->file;
    switch (command) {
        case ZIP_SOURCE_OPEN:
            return zip().source_open(file) < 0 ? -1 : 0;
        case ZIP_SOURCE_READ: {
            const zip_int64_t n = zip().source_read(file, data, length);
            if (n > 0) counted->progress->add(static_cast<zip_uint64_t>(n));
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return zip().source_close(file) < 0 ? -1 : 0;
        case ZIP_SOURCE_STAT:
            if (length < sizeof(zip_stat_t) || zip().source_stat(file, static_cast<zip_stat_t*>(data)) < 0) return -1;
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
            if (length < sizeof(zip_file_attributes_t) ||
                zip().source_get_file_attributes(file, static_cast<zip_file_attributes_t*>(data)) < 0)
                return -1;
            return sizeof(zip_file_attributes_t);
        case ZIP_SOURCE_ERROR:
            // An error set here, for an unsupported command, comes first; otherwise the wrapped
            // source knows what went wrong.
            return zip().error_to_data(counted->error.zip_err != ZIP_ER_OK ? &counted->error : zip().source_error(file),
                                       data, length);
        case ZIP_SOURCE_FREE:
            // The wrapper owns both the file source and its own state, so this one command
            // releases the two.
            zip().source_free(file);
            delete counted;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Lists just the commands handled above, with -1 ending the list. Seeking is not among
            // them.
            return zip().source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                                    ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        default:
            zip().error_set(&counted->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// Owns an open archive; unless closed, discards it (nothing is written).
class Archive {
public:
    explicit Archive(const fs::path& path) : path_(path) {
        int code = 0;
        archive_ = zip().open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!archive_) {
            zip_error_t error;
            zip().error_init_with_code(&error, code);
            // Copied into a string because the text belongs to the error, which is released next.
            std::string reason = zip().error_strerror(&error);
            zip().error_fini(&error);
            throw ZipError::zipFailed(path, reason);
        }
    }
    ~Archive() {
        if (archive_) zip().discard(archive_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* get() const { return archive_; }
    [[noreturn]] void fail(const std::string& what) const {
        throw ZipError::zipFailed(path_, what + ": " + zip().strerror(archive_));
    }
    void close() {
        // When closing fails the handle stays open, so its error text can still be read and the
        // destructor discards it.
        if (zip().close(archive_) != 0) fail("cannot write the archive");
        archive_ = nullptr;
    }

private:
    fs::path path_;
    zip_t* archive_ = nullptr;
};

// With a progress, its file's reads are counted and its size added to the total.
void addItem(Archive& archive, const Item& item, Zip::Compression compression, const std::string& password,
             ProgressState* progress) {
    if (item.source.empty()) {
        if (zip().dir_add(archive.get(), item.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
            archive.fail("cannot add " + item.name);
        return;
    }
    zip_source_t* source = zip().source_file(archive.get(), item.source.c_str(), 0, -1);
    if (!source) archive.fail("cannot read " + item.source.string());
    if (progress) {
        zip_stat_t stat;
        // A size that is not known adds nothing to the total.
        if (zip().source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) progress->total += stat.size;
        auto* counted = new CountedFile{source, progress};
        zip_source_t* countedSource = zip().source_function(archive.get(), countedFile, counted);
        if (!countedSource) {
            // No source took ownership of the state, so it and the file source are both released
            // by hand.
            delete counted;
            zip().source_free(source);
            archive.fail("cannot read " + item.source.string());
        }
        source = countedSource;
    }
    // Without an overwrite flag a name can be added once: listing "a/x.txt" and "b/x.txt" together
    // gives two entries "x.txt", and the second fails.
    zip_int64_t index = zip().file_add(archive.get(), item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // libzip takes over a source only when adding it succeeds. Freeing a counted one also
        // frees the file source inside it.
        zip().source_free(source);
        archive.fail("cannot add " + item.name);
    }
    auto index64 = static_cast<zip_uint64_t>(index);
    auto [method, level] = methodAndLevel(compression);
    if (zip().set_file_compression(archive.get(), index64, method, level) != 0)
        archive.fail("cannot compress " + item.name);
    if (!password.empty() && zip().file_set_encryption(archive.get(), index64, ZIP_EM_AES_256, password.c_str()) != 0) {
        archive.fail("cannot encrypt " + item.name);
    }
}

}  // namespace

void Zip::zipFiles(const std::vector<fs::path>& paths, const fs::path& zipFilePath,
                   const std::optional<std::string>& password, Compression compression, const Progress& progress) {
    // Comes before any other step because zip() dereferences the library without a check.
    if (const auto& library = orbis::zipLibrary(); library.isFailure())
        throw ZipError::zipFailed(zipFilePath, library.error());
    std::string key = password.value_or(std::string());
    // An empty password counts as none, here and in addItem.
    if (!key.empty() && !zip().encryption_method_supported(ZIP_EM_AES_256, 1)) {
        throw ZipError::zipFailed(zipFilePath, "AES-256 encryption is not available");
    }
    std::error_code error;
    // The archive need not exist yet, so only the part of its path that does is resolved.
    fs::path archivePath = fs::weakly_canonical(zipFilePath, error);
    if (error) archivePath = fs::absolute(zipFilePath, error).lexically_normal();
    std::vector<Item> items = collectItems(paths, archivePath);
    if (items.empty()) throw ZipError::zipFailed(zipFilePath, "nothing to zip");

    ProgressState state{&progress};
    Archive archive(zipFilePath);
    for (const Item& item : items) addItem(archive, item, compression, key, progress ? &state : nullptr);

    // The total is complete only once the items are added, and no bytes are read before the close.
    if (progress) state.report(0);
    archive.close();
    // Gives the final 1 even if no bytes were counted, as with empty folders alone. If the reads
    // already reached 1, this report is dropped.
    if (progress) state.report(1);
}

}  // namespace bedrock
