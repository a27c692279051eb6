#include "Stowage/PersistentContainer.hpp"

#include <sys/statvfs.h>

#include <chrono>
#include <cstdint>
#include <system_error>

#include "Chronicle/Logger.hpp"
#include "Orbis/Paths.hpp"
#include "Store.hpp"
#include "Stowage/StoreError.hpp"

namespace stowage {

namespace {

constexpr const char* kUnreadableLabel = ".unreadable";

const chronicle::Logger& logger() {
    // Never destroyed: worker threads may still log while the process exits.
    static const auto& instance = *new chronicle::Logger("com.kelda.vzr.stowage");
    return instance;
}

// Removes what a failed first open made of a store that was not there: an
// empty file and its WAL companions.
void removeUnmade(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || std::filesystem::file_size(file, error) != 0) return;
    for (const char* companion : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + companion, error);
}

// Logs why the store could not be opened as usual, with its folder's free
// space, and what became of it.
void logUnavailable(const std::string& name, const std::filesystem::path& file, const StoreError& error,
                    const std::string& what, const std::string& outcome) {
    bedrock::Dictionary info{{"storeFile", file.string()}, {"reason", error.message()}};
    std::string space;
    struct statvfs disk {};
    if (statvfs(file.parent_path().c_str(), &disk) == 0) {
        auto free = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
        auto files = static_cast<std::int64_t>(disk.f_favail);
        info.set("freeBytes", free);
        info.set("freeFiles", files);
        space = "; " + std::to_string(free) + " bytes and " + std::to_string(files) + " files free in its folder";
    }
    logger().error(
        "The store " + name + " at " + file.string() + " " + what + " (" + error.message() + space + ")." + outcome,
        std::move(info));
}

}  // namespace

PersistentContainer::PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model)
    : name_(std::move(name)), model_(std::move(model)), storeFile_(defaultStoreFile(name_)) {}

PersistentContainer::PersistentContainer(std::string name, ManagedObjectModel model)
    : PersistentContainer(std::move(name), std::make_shared<const ManagedObjectModel>(std::move(model))) {}

PersistentContainer::~PersistentContainer() = default;

std::filesystem::path PersistentContainer::defaultStoreFile(const std::string& name) {
    return orbis::paths::applicationSupport() / (name + ".sqlite");
}

bedrock::ErrorRef PersistentContainer::loadPersistentStores() {
    if (store_) return {};
    std::error_code ignored;
    std::filesystem::create_directories(storeFile_.parent_path(), ignored);
    // A move aside the process's end cut short is finished from its record;
    // a WAL with no store and no move is no store's, and never replayed.
    for (const orbis::paths::LeftApart& apart : orbis::paths::finishMovingAside(storeFile_, kUnreadableLabel)) {
        std::string what =
            apart.from.filename().string() + (apart.found == orbis::paths::LeftApart::Found::fileGone
                                                  ? " belongs to a store set aside that is gone: "
                                              : apart.found == orbis::paths::LeftApart::Found::notItsFile
                                                  ? " was of the store moved aside, beside another store: "
                                                  : " was under the store's name with no store: ");
        if (!apart.to.empty())
            what += "it was moved apart as " + apart.to.filename().string();
        else if (!apart.error)
            what += "it was removed";
        else
            what += "it could be neither moved apart nor removed (" + apart.error.message() + ")";
        logger().error("The store " + name_ + " at " + storeFile_.string() + ": " + what);
    }
    auto replace = [&](const std::string& why) {
        movedAside_ = orbis::paths::moveAside(storeFile_, kUnreadableLabel).file;
        logger().error("The store " + name_ + " could not be loaded and was moved aside; a new one was created. " + why,
                       bedrock::Dictionary{{"storeFile", storeFile_.string()}, {"movedTo", movedAside_->string()}});
    };
    auto open = [&](bool alone) -> std::optional<StoreError> {
        try {
            store_ = detail::Store::open(storeFile_, model_, alone);
            return std::nullopt;
        } catch (const StoreError& error) {
            return error;
        }
    };
    // SQLite takes an empty file for a new database; a store is never empty
    // once made, so one cut to nothing is damaged like any other.
    std::error_code sizeError;
    if (std::filesystem::is_regular_file(storeFile_, sizeError) &&
        std::filesystem::file_size(storeFile_, sizeError) == 0)
        replace("The file is empty.");
    const bool existed = std::filesystem::exists(storeFile_, ignored);
    std::optional<StoreError> failure = open(false);
    if (!failure) {
        openedAfterBusy();
        return {};
    }
    if (!existed) {
        removeUnmade(storeFile_);
        logUnavailable(name_, storeFile_, *failure, "could not be made", "");
        return bedrock::ErrorRef(*failure);
    }
    if (!failure->isDamage()) {
        // The file may be sound: it stays as it is. On a full disk, held
        // alone, the store needs no shared-memory file, which the disk
        // refuses; its saves fail until the disk takes them. A busy or locked
        // store is left to a later load.
        StoreError first = *failure;
        if (first.isFullDisk()) {
            failure = open(true);
            if (!failure) {
                openedAfterBusy();
                logUnavailable(name_, storeFile_, first, "could not be opened as usual",
                               " The file is left as it is and held by this process alone until it ends.");
                return {};
            }
        }
        if (!failure->isDamage()) {
            // A store held by another connection is said once, until it opens.
            if (first.isBusy() && busySince_) return bedrock::ErrorRef(first);
            if (first.isBusy()) busySince_ = std::chrono::steady_clock::now();
            logUnavailable(name_, storeFile_, first, "could not be opened", " The file is left as it is.");
            return bedrock::ErrorRef(first);
        }
    }
    replace(failure->message());
    failure = open(false);
    if (failure) return bedrock::ErrorRef(*failure);
    openedAfterBusy();
    return {};
}

void PersistentContainer::openedAfterBusy() {
    if (!busySince_) return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *busySince_).count();
    busySince_.reset();
    logger().info("The store " + name_ + " at " + storeFile_.string() + " is open; another connection held it for " +
                      std::to_string(seconds) + " s.",
                  bedrock::Dictionary{{"storeFile", storeFile_.string()}, {"busySeconds", std::int64_t{seconds}}});
}

bool PersistentContainer::isLoaded() const {
    return store_ != nullptr;
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::viewContext() {
    if (!store_) throw StoreError::notLoaded();
    if (!viewContext_) {
        auto state = std::make_shared<detail::ContextState>(store_, ManagedObjectContext::ConcurrencyType::mainQueue,
                                                            orbis::DispatchQueue::main());
        viewContext_.reset(new ManagedObjectContext(state));
        viewContext_->name = "view";
        state->owner = viewContext_;
        store_->registerContext(state);
    }
    return viewContext_;
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext() {
    if (!store_) throw StoreError::notLoaded();
    auto state = std::make_shared<detail::ContextState>(store_, ManagedObjectContext::ConcurrencyType::privateQueue,
                                                        orbis::DispatchQueue("com.kelda.vzr.stowage." + name_));
    std::shared_ptr<ManagedObjectContext> context(new ManagedObjectContext(state));
    context->name = "background";
    state->owner = context;
    store_->registerContext(state);
    return context;
}

void PersistentContainer::performBackgroundTask(std::function<void(ManagedObjectContext&)> block) {
    auto context = newBackgroundContext();
    context->perform([context, block = std::move(block)] { block(*context); });
}

std::optional<ManagedObjectID> PersistentContainer::managedObjectID(std::string_view uri) const {
    auto id = ManagedObjectID::fromURIRepresentation(uri);
    if (!id || !store_ || id->storeIdentifier() != store_->identifier() || !model_->entity(id->entityName()))
        return std::nullopt;
    return id;
}

}  // namespace stowage
