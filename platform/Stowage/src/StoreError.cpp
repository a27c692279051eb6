#include "Stowage/StoreError.hpp"

namespace stowage {

std::string StoreError::message() const {
    switch (errorCase()) {
        case Case::cannotOpen:
            return "The store could not be opened: " + payload();
        case Case::migrationFailed:
            return "The store could not be migrated: " + payload();
        case Case::sqlite:
            return "The store failed: " + payload();
        case Case::validation:
            return payload() + " is required.";
        case Case::notLoaded:
            return "The store is not loaded.";
    }
    return {};
}

}  // namespace stowage
