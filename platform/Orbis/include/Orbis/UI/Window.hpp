#pragma once
// The window: the root of a view tree, the host of a root view controller
// and of the controllers presented over it, and the entry point of touches.
//
// Touches arrive as Events through sendEvent() (virtual, so a subclass can
// watch every touch). For each new touch the window runs hitTest() (also
// virtual) and records the hit view and the gesture recognisers of that view
// and its ancestors; recognisers get the touches first, then the hit view
// (see GestureRecognizer). A tap recogniser with one tap and one touch does
// not get touches that begin in an enabled control below its view: the
// control wins, as on the platform.
//
// A window starts hidden; makeKeyAndVisible() shows it, makes it the key
// window and brings its root controller on screen.

#include <memory>

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class ViewController;

class Window : public View {
public:
    // A window covering the main screen.
    Window();
    explicit Window(Rect frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double level) { windowLevel_ = level; }

    Window* window() const override { return const_cast<Window*>(this); }
    void setFrame(Rect frame) override;
    void setHidden(bool hidden) override;

    virtual void sendEvent(const Event& event);
    // The window passes touches on to the application.
    void touchesBegan(const TouchSet& touches, const Event& event) override;

    View* firstResponder() const;
    // The last presented controller over the root, else the root.
    ViewController* topmostViewController() const;

    // For the view tree.
    void setFirstResponder(View* view);
    void scheduleLayoutPass();

private:
    void collectRecognizers(Touch& touch, View& hit);
    void deliverToRecognizers(const Event& event);
    void deliverToViews(const Event& event);
    void finishEvent(const Event& event);

    std::shared_ptr<ViewController> rootViewController_;
    std::weak_ptr<View> firstResponder_;
    double windowLevel_ = 0;
    bool layoutPassScheduled_ = false;
};

// Sends touchesCancelled to the views of `touches` that still get them, and
// withholds the rest of those touches from their views.
void cancelTouchesInViews(const TouchSet& touches, const Event* event);

}  // namespace orbis::ui
