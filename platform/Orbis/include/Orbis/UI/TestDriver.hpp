#pragma once
// Drives screens in tests the way a user would: finds views by type, text or
// accessibility label, taps and presses through the window (hit testing,
// gesture recognisers and controls all take part), types into text fields,
// reads tables and what is presented, and moves time.
//
// A driver owns a key window covering the main screen; show() puts a
// controller in it. Time: animations end with finishAnimations(); timers and
// delayed blocks run with advance(), which steps a ManualClock when one is
// current (no real waiting) and spins the main run loop. The driver restores
// the screen, device and application settings it found when it ends, and
// drops animations still running. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/IndexPath.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/ScrollView.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/Touch.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Orbis/UI/Window.hpp"

namespace orbis::ui {

// A driver action that could not be done as asked (the view is hidden,
// covered, off screen, or missing).
class DriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TestDriver {
public:
    struct Row {
        std::optional<std::string> text;
        std::optional<std::string> detailText;
        CellAccessoryType accessory = CellAccessoryType::none;
        bool selected = false;
        // Every visible text in the cell, depth first.
        std::vector<std::string> texts;
        std::shared_ptr<TableViewCell> cell;
    };
    struct Section {
        std::optional<std::string> header;
        std::optional<std::string> footer;
        std::vector<Row> rows;
    };

    // Fingers held down; move them, then lift or cancel.
    class Fingers {
    public:
        void moveTo(Point locationInWindow);
        void moveBy(double dx, double dy);
        void lift();
        void cancel();
        Point location() const;

    private:
        friend class TestDriver;
        Fingers(TestDriver& driver, TouchSet touches) : driver_(&driver), touches_(std::move(touches)) {}
        void send(TouchPhase phase);
        TestDriver* driver_;
        TouchSet touches_;
    };

    TestDriver();
    explicit TestDriver(std::shared_ptr<Window> window);
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    Window& window() const { return *window_; }
    const std::shared_ptr<Window>& windowRef() const { return window_; }
    // Makes `controller` the window's root, shows the window and lays it out.
    void show(std::shared_ptr<ViewController> controller);

    // Time.
    void layout();
    void finishAnimations();
    // Runs what the main queue has ready now, then lays out.
    void runMainQueue();
    // Moves time by `duration` (a current ManualClock is advanced; with a
    // real clock the main run loop spins that long), then runs the main queue.
    void advance(Seconds duration);
    // Spins the main run loop until `predicate` holds or `timeout` passes.
    bool waitUntil(const std::function<bool()>& predicate, Seconds timeout = Seconds(2));

    // Finding: visible views in the window (not hidden, not transparent),
    // depth first, back to front.
    template <class T = View>
    std::shared_ptr<T> find(const std::function<bool(const T&)>& predicate = {}) const {
        auto all = findAll<T>(predicate);
        return all.empty() ? nullptr : all.front();
    }
    template <class T = View>
    std::vector<std::shared_ptr<T>> findAll(const std::function<bool(const T&)>& predicate = {}) const {
        std::vector<std::shared_ptr<T>> result;
        visit(*window_, [&](View& v) {
            if (auto t = std::dynamic_pointer_cast<T>(v.shared_from_this()); t && (!predicate || predicate(*t))) {
                result.push_back(t);
            }
        });
        return result;
    }
    std::shared_ptr<View> findByAccessibilityLabel(const std::string& label) const;
    std::shared_ptr<View> findByAccessibilityIdentifier(const std::string& identifier) const;
    // A view showing exactly `text` (labels, buttons, text fields, text views).
    std::shared_ptr<View> findByText(const std::string& text) const;
    // Throwing variants for the common case.
    View& viewWithText(const std::string& text) const;
    View& viewWithAccessibilityLabel(const std::string& label) const;

    // Touches.
    void tap(const View& view, int tapCount = 1);
    void tapText(const std::string& text) { tap(viewWithText(text)); }
    void tapAt(Point locationInWindow, int fingers = 1, int tapCount = 1);
    void longPress(const View& view, int fingers, Seconds duration);
    void longPressAt(Point locationInWindow, int fingers, Seconds duration);
    Fingers touchDown(Point locationInWindow, int fingers = 1, int tapCount = 1);
    void drag(Point from, Point to, int steps = 5);

    // Controls and editing.
    void type(TextField& field, const std::string& text);
    void pressReturn(TextField& field);
    void tapRow(TableView& table, IndexPath indexPath);
    void swipeToDelete(TableView& table, IndexPath indexPath);
    void pullToRefresh(ScrollView& scrollView);
    void tapBarButton(BarButtonItem& item);
    void tapBack(NavigationController& navigation);
    // Taps the button of the presented alert's action with this title.
    void tapAlertAction(const std::string& title);
    // Changes the window's size (a rotation).
    void rotate(Size size);

    // Reading.
    std::vector<Section> table(TableView& table);
    // The topmost controller presented over the root, or nullptr.
    ViewController* presented() const;
    AlertController* presentedAlert() const;
    // Visible texts in the subtree, depth first.
    std::vector<std::string> texts(const View& view) const;
    // Point of a view's centre in window coordinates.
    Point centerOf(const View& view) const;

private:
    static void visit(View& view, const std::function<void(View&)>& visitor);
    void sendEvent(const TouchSet& touches);
    void requireReachable(const View& view, Point point) const;
    double now() const;

    std::shared_ptr<Window> window_;
    Rect screenBounds_;
    double brightness_;
    InterfaceIdiom idiom_;
    DeviceOrientation orientation_;
    bool idleTimerDisabled_;
};

}  // namespace orbis::ui
