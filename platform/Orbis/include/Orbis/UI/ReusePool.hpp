#pragma once
// Views handed out by reuse identifier: one given back earlier, prepared for
// reuse, else a new one from the factory registered for the identifier.
// Cells of tables and collections, and a table's headers and footers.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orbis::ui {

template <class View>
class ReusePool {
public:
    using Factory = std::function<std::shared_ptr<View>(const std::string& reuseIdentifier)>;

    void registerFactory(const std::string& reuseIdentifier, Factory factory) {
        factories_[reuseIdentifier] = std::move(factory);
    }
    bool isRegistered(const std::string& reuseIdentifier) const { return factories_.count(reuseIdentifier) != 0; }

    // Null when none was given back and no factory makes one.
    std::shared_ptr<View> dequeue(const std::string& reuseIdentifier) {
        auto kept = kept_.find(reuseIdentifier);
        if (kept != kept_.end() && !kept->second.empty()) {
            auto view = std::move(kept->second.back());
            kept->second.pop_back();
            view->prepareForReuse();
            return view;
        }
        auto factory = factories_.find(reuseIdentifier);
        if (factory != factories_.end() && factory->second) return factory->second(reuseIdentifier);
        return nullptr;
    }

    // Kept under its reuse identifier (once, and up to a limit); a view
    // without one is not kept.
    void giveBack(const std::shared_ptr<View>& view) {
        if (!view || !view->reuseIdentifier()) return;
        auto& kept = kept_[*view->reuseIdentifier()];
        if (kept.size() < kLimit && std::find(kept.begin(), kept.end(), view) == kept.end()) kept.push_back(view);
    }

private:
    static constexpr std::size_t kLimit = 64;
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<View>>> kept_;
};

}  // namespace orbis::ui
