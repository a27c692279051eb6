#pragma once
// The identity of one stored object: its store, its entity and its row.
// An object inserted but not yet saved has a temporary identifier, which is
// replaced by a permanent one when its context saves. The URI text form,
// "x-stowage://<store>/<Entity>/p<row>" ("t<n>" while temporary), can be
// kept and turned back into an identifier by the container.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stowage {

class ManagedObjectID {
public:
    ManagedObjectID() = default;
    ManagedObjectID(std::string storeIdentifier, std::string entityName, std::int64_t key, bool isTemporary)
        : store_(std::move(storeIdentifier)), entity_(std::move(entityName)), key_(key), temporary_(isTemporary) {}

    const std::string& storeIdentifier() const { return store_; }
    const std::string& entityName() const { return entity_; }
    // The row's primary key (or the temporary number).
    std::int64_t key() const { return key_; }
    bool isTemporaryID() const { return temporary_; }
    bool isValid() const { return !entity_.empty(); }

    std::string uriRepresentation() const;
    // The identifier a URI text names, or none for a text of another form.
    static std::optional<ManagedObjectID> fromURIRepresentation(std::string_view uri);

    friend bool operator==(const ManagedObjectID&, const ManagedObjectID&) = default;

private:
    std::string store_;
    std::string entity_;
    std::int64_t key_ = 0;
    bool temporary_ = false;
};

}  // namespace stowage
