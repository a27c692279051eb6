/*
 * Reports the outcome of an activity sheet at most once: the first call to complete wins, later
 * ones return early, and the stored completion runs from the callback handed to dismiss.
 */
#include "Orbis/UI/ActivityViewController.hpp"

namespace orbis::ui {

ActivityViewController::ActivityViewController(std::vector<ActivityItem> activityItems,
                                               std::vector<std::string> applicationActivities)
    : items_(std::move(activityItems)), applicationActivities_(std::move(applicationActivities)) {}

void ActivityViewController::complete(const std::optional<std::string>& activityType, bool completed) {
    if (completed_) return;
    completed_ = true;
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    // The captured shared pointer keeps the controller alive until the callback has run.
    dismiss(true, [self, activityType, completed] {
        if (self->completion_) self->completion_(activityType, completed);
    });
}

}  // namespace orbis::ui
