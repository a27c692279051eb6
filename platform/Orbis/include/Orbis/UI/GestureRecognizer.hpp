#pragma once
// Gesture recognisers: objects attached to a view that watch the touches of
// that view and its descendants and turn them into a tap, a long press, a pan.
//
// A recogniser starts in `possible`. A discrete one (tap) goes to `ended`
// (recognised) or `failed`; a continuous one (long press, pan) goes through
// `began`, `changed`, then `ended` or `cancelled`. Its actions run on each
// of those transitions. When one recogniser begins or recognises, the others
// that follow the same touches fail, unless a delegate lets them recognise
// simultaneously. A recogniser that must wait for another's failure
// (requireToFail) holds its recognition until the other fails, and fails
// when the other recognises. After its touches have ended a recogniser in a
// final state is reset to `possible`.
//
// Recognisers receive the touches before the view. When one recognises and
// cancelsTouchesInView is set, the view is sent touchesCancelled and gets no
// more of those touches.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/Touch.hpp"

namespace orbis::ui {

class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneouslyWith(GestureRecognizer&, GestureRecognizer& /*other*/) { return false; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool shouldRequireFailureOf(GestureRecognizer&, GestureRecognizer& /*other*/) { return false; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { possible, began, changed, ended, cancelled, failed };
    static constexpr State recognized = State::ended;
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    explicit GestureRecognizer(Action action);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // Adds an action; `name` only labels it (selector-style names).
    void addTarget(Action action, std::string name = {});
    // An action on an object held weakly: nothing runs once it is gone.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(GestureRecognizer&), std::string name = {}) {
        std::weak_ptr<T> weak = target;
        addTarget(
            [weak, method](GestureRecognizer& sender) {
                if (auto strong = weak.lock()) ((*strong).*method)(sender);
            },
            std::move(name));
    }
    void removeAllTargets() { actions_.clear(); }
    std::vector<std::string> actionNames() const;

    State state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::weak_ptr<GestureRecognizerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
    // This recogniser recognises only once `other` has failed.
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    std::size_t numberOfTouches() const { return touches_.size(); }
    // The centroid of the recogniser's touches in `view`'s coordinates.
    Point location(const View* view) const;
    Point locationOfTouch(std::size_t index, const View* view) const;

    // Delivery (called by the window).
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to `possible` with no touches; subclasses clear their own state.
    virtual void reset();
    // Discrete recognisers report only their recognition.
    virtual bool isDiscrete() const { return false; }

    // For the window and the view.
    void attach(View* view) { view_ = view; }
    void addTouch(const std::shared_ptr<Touch>& touch);
    void resetIfFinished();
    const TouchSet& touches() const { return touches_; }

protected:
    // Moves to a new state, subject to failure requirements and exclusivity,
    // and runs the actions.
    void setState(State state);

private:
    bool mustWaitFor(GestureRecognizer& other);
    bool allowsSimultaneous(GestureRecognizer& other);
    void applyState(State state);
    void excludeOthers();
    static void otherFinished(GestureRecognizer& finished);

    State state_ = State::possible;
    std::optional<State> pendingState_;
    View* view_ = nullptr;
    bool enabled_ = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
    bool cancelsTouchesInView_ = true;
    std::vector<std::pair<Action, std::string>> actions_;
    TouchSet touches_;
};

}  // namespace orbis::ui
