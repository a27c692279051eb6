#pragma once
// The share sheet: a list of activity items (texts, files, images, or item
// sources that answer per activity) offered to the platform's activities.
// On a tablet it shows as a popover and needs an anchor. The model runs no
// activity: a test completes the sheet (complete()), which dismisses it and
// calls the completion handler.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {

class ActivityViewController;

// Answers the item to share when an activity is chosen (nothing: the item
// for no particular activity).
class ActivityItemSource {
public:
    virtual ~ActivityItemSource() = default;
    virtual std::string placeholderItem(ActivityViewController&) = 0;
    virtual std::optional<std::string> itemForActivityType(ActivityViewController&,
                                                           const std::optional<std::string>& activityType) = 0;
    virtual std::string subjectForActivityType(ActivityViewController&, const std::optional<std::string>&) {
        return {};
    }
};

using ActivityItem = std::variant<std::string, std::filesystem::path, Image, std::shared_ptr<ActivityItemSource>>;

class ActivityViewController : public ViewController {
public:
    // The chosen activity type (nothing when cancelled) and whether it completed.
    using CompletionHandler = std::function<void(const std::optional<std::string>& activityType, bool completed)>;

    ActivityViewController(std::vector<ActivityItem> activityItems,
                           std::vector<std::string> applicationActivities = {});

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    const std::vector<std::string>& applicationActivities() const { return applicationActivities_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletionWithItemsHandler(CompletionHandler handler) { completion_ = std::move(handler); }

    // The user picked an activity (or cancelled): dismisses the sheet and
    // calls the completion handler once it is gone.
    void complete(const std::optional<std::string>& activityType, bool completed);

protected:
    bool prefersPopoverOnTablet() const override { return true; }

private:
    std::vector<ActivityItem> items_;
    std::vector<std::string> applicationActivities_;
    std::vector<std::string> excluded_;
    CompletionHandler completion_;
    bool completed_ = false;
};

}  // namespace orbis::ui
