/*
 * Holds a touch's current and previous positions in window coordinates and picks out the touches
 * of an event that belong to a view or a gesture recogniser. Positions are converted only when
 * asked for, so they follow the view's present geometry.
 */
#include "Orbis/UI/Touch.hpp"

#include <algorithm>

#include "Orbis/UI/GestureRecognizer.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

Touch::Touch(Window* window, Point locationInWindow, double timestamp)
    : window_(window), location_(locationInWindow), previous_(locationInWindow), timestamp_(timestamp) {}

Point Touch::location(const View* view) const {
    // A null view means window coordinates, returned as stored.
    return view ? view->convertPointFrom(location_, nullptr) : location_;
}

Point Touch::previousLocation(const View* view) const {
    return view ? view->convertPointFrom(previous_, nullptr) : previous_;
}

void Touch::moveTo(Point locationInWindow, double timestamp) {
    // The old position must be saved before it is overwritten, or the previous location would
    // equal the new one.
    previous_ = location_;
    location_ = locationInWindow;
    timestamp_ = timestamp;
}

TouchSet Event::touchesFor(const View& view) const {
    TouchSet result;
    for (auto& touch : touches_) {
        if (touch->view().get() == &view) result.push_back(touch);
    }
    return result;
}

TouchSet Event::touchesFor(const GestureRecognizer& recognizer) const {
    TouchSet result;
    for (auto& touch : touches_) {
        const auto& list = touch->gestureRecognizers();
        // A touch can belong to several recognisers, so its whole list is searched.
        if (std::any_of(list.begin(), list.end(), [&](auto& r) { return r.get() == &recognizer; })) {
            result.push_back(touch);
        }
    }
    return result;
}

}  // namespace orbis::ui
