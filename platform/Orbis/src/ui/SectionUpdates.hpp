#pragma once
// The bookkeeping of batched updates shared by table and collection views:
// checks a batch against the data source's new counts, as the platform does,
// and maps each new row to the old row whose cell it keeps.

#include <optional>
#include <vector>

#include "Orbis/UI/IndexPath.hpp"

namespace orbis::ui::detail {

struct UpdateBatch {
    std::vector<IndexPath> insertedRows;  // new index paths
    std::vector<IndexPath> deletedRows;   // old index paths
    std::vector<IndexPath> reloadedRows;  // old index paths
    std::vector<int> insertedSections;    // new indices
    std::vector<int> deletedSections;     // old indices
    std::vector<int> reloadedSections;    // old indices

    bool empty() const {
        return insertedRows.empty() && deletedRows.empty() && reloadedRows.empty() && insertedSections.empty() &&
               deletedSections.empty() && reloadedSections.empty();
    }
};

struct UpdateMapping {
    // For each new section, the old section it continues (nothing: new).
    std::vector<std::optional<int>> oldSection;
    // For each new section and row, the old row whose cell stays (nothing:
    // ask the data source).
    std::vector<std::vector<std::optional<int>>> oldRow;
};

// Throws std::logic_error, naming `what` ("row" or "item"), when the counts
// do not add up or an index is out of range.
UpdateMapping mapUpdates(const std::vector<int>& oldCounts, const std::vector<int>& newCounts, const UpdateBatch& batch,
                         const char* what);

}  // namespace orbis::ui::detail
