#pragma once
// One item that goes into an app extension or comes back from it: its
// attachments, each an item provider.

#include <memory>
#include <vector>

#include "Orbis/Apps/ItemProvider.hpp"

namespace orbis::apps {

struct ExtensionItem {
    std::vector<std::shared_ptr<const ItemProvider>> attachments;
};

}  // namespace orbis::apps
