/*
 * Locates bundles on disk and answers their Info.plist values, resource paths and translated
 * texts. A bundle is found as the main one, by identifier, or from an address inside a loaded
 * library; its Info.plist is read once, at construction. Translations are read lazily, catalog by
 * catalog, and kept in the bundle's State. The main bundle is one process-wide slot behind a
 * mutex, filled on first use and replaceable through setMain().
 */
#include "Orbis/Bundle.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "MessageCatalog.hpp"
#include "Orbis/Locale.hpp"

namespace orbis {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxInfoSize = 4u << 20;
constexpr std::string_view kDefaultTable = "Localizable";

// A missing file is normal and gives nothing without a message; an oversized, unreadable or
// malformed one is logged and also gives nothing. Callers therefore can't tell these cases apart.
std::optional<bedrock::Dictionary> readInfoDictionary(const fs::path& bundle) {
    const fs::path file = bundle / "Info.plist";
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    const auto size = fs::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    // The size is checked before the contents are read, so a file above 4 MiB never gets loaded
    // into memory.
    if (error || size > kMaxInfoSize || !in) {
        std::fprintf(stderr, "orbis: cannot read %s\n", file.c_str());
        return std::nullopt;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        bedrock::Value value = bedrock::plist::parse(std::string_view(bytes));
        if (auto* dictionary = value.asDictionary()) return std::move(*dictionary);
        std::fprintf(stderr, "orbis: %s is not a dictionary\n", file.c_str());
    } catch (const bedrock::FormatError& e) {
        std::fprintf(stderr, "orbis: cannot read %s: %s\n", file.c_str(), e.what());
    }
    return std::nullopt;
}

fs::path executablePath() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

fs::path defaultMainPath() {
    // The environment variable wins over the location derived from the executable, which for
    // /opt/app/demo is /opt/app/demo.bundle. An empty variable counts as unset.
    if (const char* path = std::getenv("VITRINE_BUNDLE"); path && *path) return fs::absolute(path);
    const fs::path exe = executablePath();
    if (exe.empty()) return fs::current_path() / "vitrine.bundle";
    return exe.parent_path() / (exe.filename().string() + ".bundle");
}

// libFoo.so.1 -> Foo
std::string libraryName(const fs::path& file) {
    std::string name = file.filename().string();
    if (auto so = name.find(".so"); so != std::string::npos) name.resize(so);
    // The length test keeps a file named just lib.so from ending up with an empty name.
    if (name.starts_with("lib") && name.size() > 3) name.erase(0, 3);
    return name;
}

// Folders that may hold bundles: the program's and every loaded library's.
std::vector<fs::path> bundleSearchFolders() {
    std::vector<fs::path> folders;
    if (fs::path exe = executablePath(); !exe.empty()) folders.push_back(exe.parent_path());
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* context) {
            // The loader reports the main program with an empty name, which is why its folder is
            // added separately above.
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<fs::path>*>(context)->push_back(fs::path(info->dlpi_name).parent_path());
            // Zero tells dl_iterate_phdr to go on to the next object; any other value would end
            // the walk.
            return 0;
        },
        &folders);
    // Many libraries share a folder, so repeats are dropped while the first-seen order is kept:
    // the program's folder stays in front.
    std::vector<fs::path> unique;
    for (auto& folder : folders)
        if (!folder.empty() && std::find(unique.begin(), unique.end(), folder) == unique.end())
            unique.push_back(folder);
    return unique;
}

// Catalog folder names to try for a BCP-47 tag, most specific first.
std::vector<std::string> catalogFolders(const std::string& tag) {
    const Locale locale(tag);
    std::vector<std::string> names;
    auto add = [&](std::string name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    const std::string language = locale.languageCode().value_or("");
    const std::string script = locale.scriptCode().value_or("");
    const std::string region = locale.regionCode().value_or("");
    add(locale.identifier());
    add(tag);
    // For language zh, script Hant and region TW, this part tries zh_TW, then zh_Hant, then zh.
    // Names already added by the identifier or the tag are not repeated.
    if (!region.empty()) add(language + "_" + region);
    if (!script.empty()) add(language + "_" + script);
    add(language);
    return names;
}

struct MainBundle {
    std::mutex mutex;
    std::optional<Bundle> bundle;
};

MainBundle& mainBundle() {
    // Never destroyed, so code that still runs during process exit can use it.
    static auto* main = new MainBundle;
    return *main;
}

}  // namespace

// What a Bundle holds through its shared pointer. The path and info are filled by the constructor
// and not changed here afterwards, so they are read without the mutex, which guards only the
// catalogs.
struct Bundle::State {
    fs::path path;
    std::optional<bedrock::Dictionary> info;

    std::mutex mutex;
    // Keyed by table and catalog folder; none for a catalog that does not exist.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const MessageCatalog>> catalogs;

    std::shared_ptr<const MessageCatalog> catalog(std::string_view table, const std::string& folder) {
        // Held while the file is loaded too, so two threads asking for the same catalog load it
        // once and the second waits.
        std::lock_guard lock(mutex);
        auto key = std::make_pair(std::string(table), folder);
        if (auto it = catalogs.find(key); it != catalogs.end()) return it->second;
        std::shared_ptr<const MessageCatalog> loaded;
        const fs::path file = path / "locale" / folder / "LC_MESSAGES" / (std::string(table) + ".mo");
        if (auto parsed = MessageCatalog::load(file))
            loaded = std::make_shared<const MessageCatalog>(std::move(*parsed));
        // A failed load is stored as null, so later lookups don't touch the disk again. A catalog
        // file added afterwards stays unseen by this State.
        catalogs.emplace(std::move(key), loaded);
        return loaded;
    }
};

Bundle::Bundle(fs::path path) : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    state_->info = readInfoDictionary(state_->path);
}

Bundle Bundle::main() {
    auto& main = mainBundle();
    std::lock_guard lock(main.mutex);
    if (!main.bundle) main.bundle = Bundle(defaultMainPath());
    // Returned by value while the lock is held, so a later setMain() does not pull the bundle away
    // from the caller.
    return *main.bundle;
}

void Bundle::setMain(std::optional<Bundle> bundle) {
    auto& main = mainBundle();
    std::lock_guard lock(main.mutex);
    // Setting none empties the slot, and the next main() builds the default bundle anew.
    main.bundle = std::move(bundle);
}

std::optional<Bundle> Bundle::withIdentifier(std::string_view identifier) {
    Bundle main = Bundle::main();
    // The main bundle is checked first, so it wins over another bundle with the same identifier. A
    // bundle without an identifier never matches, as an empty optional differs from every string.
    if (main.bundleIdentifier() == identifier) return main;
    for (const fs::path& folder : bundleSearchFolders()) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".bundle" || !it->is_directory(error)) continue;
            // Constructing the candidate reads its Info.plist, so each search costs one read for
            // every bundle folder it passes.
            Bundle candidate(it->path());
            if (candidate.bundleIdentifier() == identifier) return candidate;
        }
    }
    return std::nullopt;
}

Bundle Bundle::containing(const void* address) {
    Dl_info info{};
    // An address that belongs to no loaded object, such as one on the heap, falls back to the main
    // bundle.
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return main();
    std::error_code error;
    // Symbolic links are resolved first, since /proc/self/exe also gives the resolved path and the
    // two are compared next.
    const fs::path file = fs::weakly_canonical(info.dli_fname, error);
    if (file == executablePath()) return main();
    // For /opt/lib/libFoo.so.1 this is /opt/lib/Foo.bundle. The folder need not exist: the Bundle
    // then simply has no info dictionary.
    return Bundle(file.parent_path() / (libraryName(file) + ".bundle"));
}

const fs::path& Bundle::path() const {
    return state_->path;
}

const std::optional<bedrock::Dictionary>& Bundle::infoDictionary() const {
    return state_->info;
}

// The pointer leads into the State's dictionary, so it must not outlive the State. It is null for
// an absent key and for a bundle without Info.plist.
const bedrock::Value* Bundle::object(std::string_view forInfoDictionaryKey) const {
    return state_->info ? state_->info->find(forInfoDictionaryKey) : nullptr;
}

namespace {
std::optional<std::string> textValue(const bedrock::Value* value) {
    if (value && value->asText()) return *value->asText();
    return std::nullopt;
}
}  // namespace

std::optional<std::string> Bundle::bundleIdentifier() const {
    return textValue(object("BundleIdentifier"));
}
std::optional<std::string> Bundle::shortVersion() const {
    return textValue(object("BundleShortVersionString"));
}
std::optional<std::string> Bundle::buildVersion() const {
    return textValue(object("BundleVersion"));
}
std::optional<std::string> Bundle::executableName() const {
    return textValue(object("BundleExecutable"));
}

std::optional<fs::path> Bundle::url(std::string_view forResource, std::string_view withExtension) const {
    std::string name(forResource);
    if (!withExtension.empty()) name += "." + std::string(withExtension);
    const fs::path relative = fs::path(name).lexically_normal();
    // Normalizing first exposes names that climb out: a/../b becomes b and is accepted, while
    // a/../../b becomes ../b and is refused. The empty check must come first, because an empty
    // path has no first element to read.
    if (name.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
    // A file directly in the bundle wins over one of the same name in Resources.
    for (const fs::path& folder : {state_->path, state_->path / "Resources"}) {
        std::error_code error;
        fs::path candidate = folder / relative;
        if (fs::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::string Bundle::localizedString(std::string_view key, std::string_view table) const {
    if (table.empty()) table = kDefaultTable;
    // Only the language part is kept, so that a development region with a country still matches a
    // preferred language without one. It is en when Info.plist names none.
    const std::string development = [&] {
        auto region = textValue(object("BundleDevelopmentRegion"));
        return Locale(region.value_or("en")).languageCode().value_or("en");
    }();
    for (const std::string& tag : Locale::preferredLanguages()) {
        for (const std::string& folder : catalogFolders(tag)) {
            auto catalog = state_->catalog(table, folder);
            // The text belongs to the catalog, so it is copied out here. A text absent from one
            // folder's catalog is still looked for in the less specific ones.
            if (const std::string* text = catalog ? catalog->find(key) : nullptr) return *text;
        }
        // Texts are written in the development language: it needs no catalog.
        if (Locale(tag).languageCode() == development) break;
    }
    return std::string(key);
}

}  // namespace orbis
