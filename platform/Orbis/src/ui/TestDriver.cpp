/*
 * Drives a user interface from a test: it shows a controller in a window, finds visible views,
 * sends them touches, moves time on and reads back what is shown. Touch helpers mostly follow one
 * path: lay out, find the view's centre in window coordinates, check that a touch there would
 * reach the view, then send events through Fingers. Most actions end with a layout pass so the
 * next query sees settled frames. Screen, device and application settings are process-wide, so the
 * constructor records them and the destructor puts them back. Steps that cannot be carried out
 * throw DriverError.
 */
#include "Orbis/UI/TestDriver.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <typeinfo>

#include "Orbis/Clock.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/RefreshControl.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UI/TextView.hpp"

namespace orbis::ui {

namespace {

std::string typeName(const View& view) {
    int status = 0;
    const char* mangled = typeid(view).name();
    // __cxa_demangle returns a malloc'd buffer, or null on failure, hence std::free below. When it
    // fails the mangled name is used, and freeing null does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

std::string describe(Point p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

bool isVisible(const View& view) {
    // Looks at the view's own flags only. Hidden ancestors are handled by visit, which does not
    // descend into an invisible view. The 0.01 limit agrees with View::hitTest, which ignores
    // views at or below it.
    return !view.isHidden() && view.alpha() > 0.01;
}

// Texts a view shows itself (not through subviews that show them again).
std::optional<std::string> ownText(const View& view) {
    if (dynamic_cast<const Label*>(&view) || dynamic_cast<const TextField*>(&view) ||
        dynamic_cast<const TextView*>(&view)) {
        // The content is what the user would see, so an empty text field yields its placeholder
        // and a secure one yields bullets.
        return view.textContent();
    }
    return std::nullopt;
}

}  // namespace

TestDriver::TestDriver() : TestDriver(std::make_shared<Window>()) {}

TestDriver::TestDriver(std::shared_ptr<Window> window)
    : window_(std::move(window)),
      screenBounds_(Screen::main().bounds()),
      brightness_(Screen::main().brightness()),
      idiom_(Device::current().userInterfaceIdiom()),
      orientation_(Device::current().orientation()),
      idleTimerDisabled_(Application::shared().isIdleTimerDisabled()) {
    // The initialisers have saved the shared settings by now, so showing the window cannot affect
    // what gets restored.
    window_->makeKeyAndVisible();
}

TestDriver::~TestDriver() {
    // Animations are cancelled before the view tree is taken down and before the settings go back,
    // so none is left running for the next driver.
    Animator::shared().cancelAll();
    if (window_) {
        window_->setRootViewController(nullptr);
        window_->setHidden(true);
    }
    Screen::main().setBounds(screenBounds_);
    Screen::main().setBrightness(brightness_);
    Device::current().setUserInterfaceIdiom(idiom_);
    Device::current().setOrientation(orientation_);
    Application::shared().setIdleTimerDisabled(idleTimerDisabled_);
}

void TestDriver::show(std::shared_ptr<ViewController> controller) {
    window_->setRootViewController(std::move(controller));
    window_->makeKeyAndVisible();
    layout();
}

// MARK: Time

void TestDriver::layout() {
    window_->layoutIfNeeded();
}

void TestDriver::finishAnimations() {
    Animator::shared().finishAll();
    layout();
}

void TestDriver::runMainQueue() {
    // Stops at the first pass for which runOnce returns false. The cap of 10000 passes ends the
    // loop even when queued work keeps queueing more.
    for (int pass = 0; pass < 10000 && RunLoop::main().runOnce(false); ++pass) {
    }
    layout();
}

void TestDriver::advance(Seconds duration) {
    Clock& clock = Clock::current();
    // A manual clock jumps the whole duration in one step, and the queue then runs what has become
    // due. With another clock the predicate is constantly false, so the run loop spins for the
    // full duration.
    if (auto* manual = dynamic_cast<ManualClock*>(&clock)) {
        manual->advance(duration);
        runMainQueue();
    } else {
        RunLoop::main().spinUntil([] { return false; }, duration);
        runMainQueue();
    }
}

bool TestDriver::waitUntil(const std::function<bool()>& predicate, Seconds timeout) {
    // Layout runs whether or not the predicate came true, and the caller learns which from the
    // result.
    bool result = RunLoop::main().spinUntil(predicate, timeout);
    layout();
    return result;
}

double TestDriver::now() const {
    return std::chrono::duration<double>(Clock::current().uptime()).count();
}

// MARK: Finding

void TestDriver::visit(View& view, const std::function<void(View&)>& visitor) {
    // Returning here prunes the whole subtree, since a visible child of a hidden view is not shown
    // either.
    if (!isVisible(view)) return;
    visitor(view);
    // Parents are visited before their children. The list is copied, so a visitor that adds or
    // removes subviews does not upset the loop.
    auto subviews = view.subviews();
    for (auto& subview : subviews) visit(*subview, visitor);
}

std::shared_ptr<View> TestDriver::findByAccessibilityLabel(const std::string& label) const {
    return find<View>([&](const View& v) { return v.accessibilityLabel() == label; });
}

std::shared_ptr<View> TestDriver::findByAccessibilityIdentifier(const std::string& identifier) const {
    return find<View>([&](const View& v) { return v.accessibilityIdentifier() == identifier; });
}

std::shared_ptr<View> TestDriver::findByText(const std::string& text) const {
    // Controls that show a text win over the label inside them.
    auto control =
        find<View>([&](const View& v) { return dynamic_cast<const Button*>(&v) && v.textContent() == text; });
    if (control) return control;
    // An empty optional never equals a string, so views without their own text do not match even
    // when the search text is empty.
    return find<View>([&](const View& v) { return ownText(v) == text; });
}

View& TestDriver::viewWithText(const std::string& text) const {
    auto view = findByText(text);
    if (!view) throw DriverError("no visible view shows the text \"" + text + "\"");
    // The local shared_ptr ends here, so the reference stays valid only while something else,
    // normally the view tree, owns the view.
    return *view;
}

View& TestDriver::viewWithAccessibilityLabel(const std::string& label) const {
    auto view = findByAccessibilityLabel(label);
    if (!view) throw DriverError("no visible view has the accessibility label \"" + label + "\"");
    return *view;
}

std::vector<std::string> TestDriver::texts(const View& view) const {
    std::vector<std::string> result;
    // visit takes a mutable view, but this visitor only reads, so the const_cast changes nothing
    // in the tree.
    visit(const_cast<View&>(view), [&](View& v) {
        if (auto text = ownText(v); text && !text->empty()) result.push_back(*text);
    });
    return result;
}

Point TestDriver::centerOf(const View& view) const {
    // The centre comes from bounds because convertPointTo starts from the view's own coordinates.
    // The null target gives a point in the coordinates of the root view, here the window.
    Rect b = view.bounds();
    return view.convertPointTo(b.center(), nullptr);
}

// MARK: Touches

void TestDriver::sendEvent(const TouchSet& touches) {
    window_->sendEvent(Event(touches, now()));
}

void TestDriver::requireReachable(const View& view, Point point) const {
    // The point is in this window's coordinates, so a view in another window, or in none, has to
    // be refused before the hit test.
    if (view.window() != window_.get()) throw DriverError(typeName(view) + " is not in the driver's window");
    View* hit = window_->hitTest(point, nullptr);
    // A view that takes no touches itself (a label) passes them to the
    // ancestor under it, as a finger would.
    auto passesThrough = [&] {
        if (!hit || !view.isDescendantOf(*hit)) return false;
        // Each view from the target up to, but not including, the hit view must have interaction
        // turned off. One enabled view in between means something else stopped the touch.
        for (const View* v = &view; v != hit; v = v->superview()) {
            if (v->isUserInteractionEnabled()) return false;
        }
        return true;
    };
    // A touch is accepted on the view itself, on something inside it, or on an ancestor that
    // receives it because the view lets touches through. A hit elsewhere means the view is
    // covered, clipped or disabled.
    if (!hit || !(hit == &view || hit->isDescendantOf(view) || passesThrough())) {
        throw DriverError("a touch on " + typeName(view) + " at " + describe(point) + " reaches " +
                          (hit ? typeName(*hit) : std::string("nothing")) + " instead");
    }
}

TestDriver::Fingers TestDriver::touchDown(Point location, int fingers, int tapCount) {
    layout();
    TouchSet touches;
    for (int i = 0; i < fingers; ++i) {
        // Spreads the fingers 10 points apart, centred on the location: one finger gets offset 0,
        // two get -5 and 5, three get -10, 0 and 10.
        double offset = (double(i) - double(fingers - 1) / 2) * 10;
        auto touch = std::make_shared<Touch>(window_.get(), Point{location.x + offset, location.y}, now());
        touch->setTapCount(tapCount);
        touches.push_back(touch);
    }
    Fingers result(*this, touches);
    result.send(TouchPhase::began);
    return result;
}

void TestDriver::Fingers::send(TouchPhase phase) {
    // The phase is set on each touch before the event goes out, so the fingers act together in a
    // single event.
    for (auto& touch : touches_) touch->setPhase(phase);
    driver_->sendEvent(touches_);
}

void TestDriver::Fingers::moveTo(Point location) {
    // Moves the fingers by the distance from their average position to the target, which keeps
    // their spacing. Two fingers at x 95 and 105 sent to 150 end at 145 and 155.
    Point current = this->location();
    moveBy(location.x - current.x, location.y - current.y);
}

void TestDriver::Fingers::moveBy(double dx, double dy) {
    for (auto& touch : touches_) {
        Point p = touch->location(nullptr);
        touch->moveTo({p.x + dx, p.y + dy}, driver_->now());
    }
    send(TouchPhase::moved);
}

void TestDriver::Fingers::lift() {
    send(TouchPhase::ended);
}

void TestDriver::Fingers::cancel() {
    send(TouchPhase::cancelled);
}

Point TestDriver::Fingers::location() const {
    double x = 0, y = 0;
    for (auto& touch : touches_) {
        x += touch->location(nullptr).x;
        y += touch->location(nullptr).y;
    }
    // With no touches the sums are 0, and dividing by 1 instead of 0 gives (0, 0) rather than NaN.
    double n = touches_.empty() ? 1 : double(touches_.size());
    return {x / n, y / n};
}

void TestDriver::tapAt(Point location, int fingers, int tapCount) {
    // Each round uses new touches that carry a rising count. A double tap is a down and up with
    // count 1, then a down and up with count 2.
    for (int tap = 1; tap <= tapCount; ++tap) touchDown(location, fingers, tap).lift();
    layout();
}

void TestDriver::tap(const View& view, int tapCount) {
    // Layout comes first because the centre and the hit test both depend on current frames.
    layout();
    Point point = centerOf(view);
    requireReachable(view, point);
    tapAt(point, 1, tapCount);
}

void TestDriver::longPressAt(Point location, int fingers, Seconds duration) {
    auto press = touchDown(location, fingers);
    // Time passes while the fingers are still down, so work that falls due during the hold runs
    // before the lift.
    advance(duration);
    press.lift();
    layout();
}

void TestDriver::longPress(const View& view, int fingers, Seconds duration) {
    layout();
    Point point = centerOf(view);
    requireReachable(view, point);
    longPressAt(point, fingers, duration);
}

void TestDriver::drag(Point from, Point to, int steps) {
    auto fingers = touchDown(from);
    // At least one step is taken, which also keeps the division below away from zero.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // With 4 steps from x 0 to x 100 the moves land on 25, 50, 75 and 100. The last t is
        // exactly 1, so the drag finishes at the target.
        double t = double(i) / steps;
        fingers.moveTo({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    fingers.lift();
    layout();
}

// MARK: Controls

void TestDriver::type(TextField& field, const std::string& text) {
    if (!field.isEditing()) {
        tap(field);
        // The tap is the normal way in. If it does not start editing, the field is asked directly
        // before giving up.
        if (!field.isEditing() && !field.becomeFirstResponder()) {
            throw DriverError("the text field does not begin editing");
        }
    }
    std::size_t i = 0;
    // Inserts one UTF-8 code point at a time, so a delegate is asked per character and not per
    // byte. The two bytes C3 A9 go in together, because A9 masked with C0 is 80 and marks a
    // continuation byte.
    while (i < text.size()) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        field.insertText(text.substr(i, next - i));
        i = next;
    }
    layout();
}

void TestDriver::pressReturn(TextField& field) {
    field.pressReturn();
    layout();
}

void TestDriver::tapRow(TableView& table, IndexPath indexPath) {
    // The table is laid out before it is asked for the cell, and the whole window afterwards, so
    // the cell's centre is current.
    table.layoutIfNeeded();
    auto cell = table.cellForRow(indexPath);
    if (!cell) throw DriverError("the table has no row " + indexPath.description());
    layout();
    Point point = centerOf(*cell);
    requireReachable(*cell, point);
    tapAt(point);
}

void TestDriver::swipeToDelete(TableView& table, IndexPath indexPath) {
    table.layoutIfNeeded();
    // Commits the deletion through the table directly, without sending touches. A false result
    // means the table refused it.
    if (!table.userCommitEditing(CellEditingStyle::delete_, indexPath)) {
        throw DriverError("row " + indexPath.description() + " cannot be deleted");
    }
    layout();
}

void TestDriver::pullToRefresh(ScrollView& scrollView) {
    auto control = scrollView.refreshControl();
    if (!control) throw DriverError("the scroll view has no refresh control");
    // Triggers the control itself instead of dragging the scroll view.
    control->pull();
    layout();
}

void TestDriver::tapBarButton(BarButtonItem& item) {
    layout();
    View* view = item.view();
    // The item's view must exist and sit in this window, since an item can be held by a test while
    // its bar is not on screen.
    if (!view || view->window() != window_.get()) throw DriverError("the bar button item is not shown");
    tap(*view);
}

void TestDriver::tapBack(NavigationController& navigation) {
    layout();
    auto back = navigation.navigationBar().backButton();
    if (!back) throw DriverError("the navigation bar shows no back button");
    tap(*back);
}

void TestDriver::tapAlertAction(const std::string& title) {
    AlertController* alert = presentedAlert();
    if (!alert) throw DriverError("no alert is presented");
    auto action = alert->action(title);
    if (!action) throw DriverError("the alert has no action \"" + title + "\"");
    layout();
    auto button = alert->button(*action);
    tap(*button);
}

void TestDriver::rotate(Size size) {
    Rect frame = window_->frame();
    // The window keeps its origin and takes the new size. The device orientation is not touched
    // here.
    window_->setFrame({frame.origin, size});
    layout();
}

// MARK: Reading

std::vector<TestDriver::Section> TestDriver::table(TableView& table) {
    table.layoutIfNeeded();
    std::vector<Section> sections;
    int count = table.numberOfSections();
    for (int s = 0; s < count; ++s) {
        Section section;
        section.header = table.headerTitle(s);
        if (!section.header) {
            // A title from the table wins. Without one, the first visible, non-empty text inside
            // the header view stands in for it.
            if (auto header = table.headerView(s); header && !texts(*header).empty())
                section.header = texts(*header).front();
        }
        section.footer = table.footerTitle(s);
        for (int r = 0; r < table.numberOfRows(s); ++r) {
            Row row;
            row.cell = table.cellForRow({s, r});
            // A row without a cell is still added, with its fields left at their defaults, so
            // positions in rows match the table's row numbers.
            if (row.cell) {
                row.text = row.cell->textLabel()->text();
                if (row.cell->detailTextLabel()) row.detailText = row.cell->detailTextLabel()->text();
                row.accessory = row.cell->accessoryType();
                row.selected = row.cell->isSelected();
                row.texts = texts(*row.cell);
            }
            section.rows.push_back(std::move(row));
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

ViewController* TestDriver::presented() const {
    ViewController* top = window_->topmostViewController();
    // The root controller being on top means nothing is presented over it.
    return top == window_->rootViewController().get() ? nullptr : top;
}

AlertController* TestDriver::presentedAlert() const {
    // Gives null both when nothing is presented and when the presented controller is not an alert.
    return dynamic_cast<AlertController*>(presented());
}

}  // namespace orbis::ui
