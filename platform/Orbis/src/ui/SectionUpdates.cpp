/*
 * Works out which old section and row each new one continues after a batch of changes. The section
 * totals are checked first, then surviving sections are matched to new ones in order, and the same
 * is done for the rows inside each surviving section. Cells are not touched here: the result is
 * just positions, and inconsistent input ends in an exception before a mapping is returned.
 */
#include "SectionUpdates.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace orbis::ui::detail {

namespace {
std::string str(std::size_t n) {
    return std::to_string(n);
}
}  // namespace

UpdateMapping mapUpdates(const std::vector<int>& oldCounts, const std::vector<int>& newCounts, const UpdateBatch& batch,
                         const char* what) {
    // Sets fold duplicates, so an index listed twice counts once in the sums below.
    std::set<int> deletedSections(batch.deletedSections.begin(), batch.deletedSections.end());
    std::set<int> reloadedSections(batch.reloadedSections.begin(), batch.reloadedSections.end());
    std::set<int> insertedSections(batch.insertedSections.begin(), batch.insertedSections.end());
    for (int s : deletedSections) {
        if (s < 0 || s >= int(oldCounts.size())) {
            throw std::logic_error("Invalid update: attempt to delete section " + std::to_string(s) +
                                   ", but there are only " + str(oldCounts.size()) + " sections before the update");
        }
    }
    // Three sections with one deleted and two inserted must give four. The range check above keeps
    // the deleted count within the old count, so the unsigned subtraction cannot wrap.
    std::size_t expectedSections = oldCounts.size() - deletedSections.size() + insertedSections.size();
    if (expectedSections != newCounts.size()) {
        throw std::logic_error("Invalid update: invalid number of sections. The number of sections after the update (" +
                               str(newCounts.size()) + ") must be equal to the number before the update (" +
                               str(oldCounts.size()) + "), plus or minus the number inserted or deleted (" +
                               str(insertedSections.size()) + " inserted, " + str(deletedSections.size()) +
                               " deleted)");
    }

    UpdateMapping mapping;
    std::vector<int> survivors;
    for (int s = 0; s < int(oldCounts.size()); ++s) {
        if (!deletedSections.count(s)) survivors.push_back(s);
    }
    std::size_t next = 0;
    for (int s = 0; s < int(newCounts.size()); ++s) {
        // Survivors fill the slots not marked as inserted, in their old order. With three old
        // sections, 0 deleted and 1 inserted, the new sections 0, 1 and 2 map to old 1, nothing
        // and old 2. The second test covers running out of survivors, as when an inserted index
        // lies past the new end.
        if (insertedSections.count(s) || next >= survivors.size()) {
            mapping.oldSection.push_back(std::nullopt);
        } else {
            mapping.oldSection.push_back(survivors[next++]);
        }
    }

    for (int s = 0; s < int(newCounts.size()); ++s) {
        std::vector<std::optional<int>> rows;
        auto old = mapping.oldSection[std::size_t(s)];
        // A new or reloaded section takes its rows wholly from the new count, so row changes
        // listed for it are neither checked nor applied.
        if (!old || reloadedSections.count(*old)) {
            rows.assign(std::size_t(newCounts[std::size_t(s)]), std::nullopt);
            mapping.oldRow.push_back(std::move(rows));
            continue;
        }
        int oldRows = oldCounts[std::size_t(*old)];
        std::set<int> deleted, reloaded, inserted;
        for (auto& p : batch.deletedRows) {
            if (p.section != *old) continue;
            if (p.row < 0 || p.row >= oldRows) {
                throw std::logic_error(std::string("Invalid update: attempt to delete ") + what + " " +
                                       std::to_string(p.row) + " from section " + std::to_string(*old) +
                                       " which only contains " + std::to_string(oldRows) + " before the update");
            }
            deleted.insert(p.row);
        }
        for (auto& p : batch.reloadedRows) {
            // Reloads outside the old range are ignored, unlike deletions, which throw.
            if (p.section == *old && p.row >= 0 && p.row < oldRows) reloaded.insert(p.row);
        }
        for (auto& p : batch.insertedRows) {
            if (p.section == s) inserted.insert(p.row);
        }
        int expected = oldRows - int(deleted.size()) + int(inserted.size());
        int actual = newCounts[std::size_t(s)];
        if (expected != actual) {
            throw std::logic_error(
                std::string("Invalid update: invalid number of ") + what + "s in section " + std::to_string(s) +
                ". The number contained in an existing section after the update (" + std::to_string(actual) +
                ") must be equal to the number contained in that section "
                "before the update (" +
                std::to_string(oldRows) + "), plus or minus the number inserted or deleted (" + str(inserted.size()) +
                " inserted, " + str(deleted.size()) + " deleted)");
        }
        // Together with the sum above, this ensures that the slots left after the insertions equal
        // the old rows left after the deletions, so oldCursor below cannot run past the old rows.
        for (int r : inserted) {
            if (r < 0 || r >= actual) {
                throw std::logic_error(std::string("Invalid update: attempt to insert ") + what + " " +
                                       std::to_string(r) + " into section " + std::to_string(s) +
                                       ", but there are only " + std::to_string(actual) + " after the update");
            }
        }
        // Walks the new rows while oldCursor walks the old ones. With four old rows, 1 deleted, 2
        // reloaded and 0 inserted, the new rows map to nothing, 0, nothing and 3.
        int oldCursor = 0;
        for (int r = 0; r < actual; ++r) {
            if (inserted.count(r)) {
                rows.push_back(std::nullopt);
                continue;
            }
            while (deleted.count(oldCursor)) ++oldCursor;
            // A reloaded row gets no old cell but still uses up its old position, which keeps the
            // rows after it aligned.
            rows.push_back(reloaded.count(oldCursor) ? std::nullopt : std::optional<int>(oldCursor));
            ++oldCursor;
        }
        mapping.oldRow.push_back(std::move(rows));
    }
    return mapping;
}

}  // namespace orbis::ui::detail
