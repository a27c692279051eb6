/*
 * Plays pointer and key input into the X server through the XTest extension, over a connection the
 * object owns. Clicks, drags, wheel turns and typed text are built from single motion, button and
 * key events, and each of these ends in flush(), so the server has handled one before the next is
 * sent. The event methods use the connection without checking it, so they need a constructor that
 * found both a display and the extension.
 */
#include "XTestInput.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace vitrine::testing {

namespace {
::Display* x(void* display) {
    return static_cast<::Display*>(display);
}
}  // namespace

XTestInput::XTestInput() {
    ::Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        display = nullptr;
    }
    // Keys go to the window under the pointer.
    if (display) XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    display_ = display;
}

XTestInput::~XTestInput() {
    if (display_) XCloseDisplay(x(display_));
}

void XTestInput::moveTo(int px, int py) {
    XTestFakeMotionEvent(x(display_), 0, px, py, CurrentTime);
    flush();
}

void XTestInput::button(unsigned button, bool down) {
    XTestFakeButtonEvent(x(display_), button, down ? True : False, CurrentTime);
    flush();
}

void XTestInput::click(int px, int py) {
    moveTo(px, py);
    button(1, true);
    button(1, false);
}

void XTestInput::drag(int fromX, int fromY, int toX, int toY, int steps) {
    moveTo(fromX, fromY);
    button(1, true);
    // Multiplying before dividing keeps the rounding from adding up: from 0 to 10 in 4 steps gives
    // 2, 5, 7 and 10, so the last step lands exactly on the target.
    for (int i = 1; i <= steps; ++i) moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    button(1, false);
}

void XTestInput::wheel(unsigned which, int clicks) {
    for (int i = 0; i < clicks; ++i) {
        button(which, true);
        button(which, false);
    }
}

void XTestInput::key(unsigned long keysym, std::initializer_list<unsigned long> modifiers) {
    for (unsigned long modifier : modifiers) keyEvent(modifier, true);
    keyEvent(keysym, true);
    keyEvent(keysym, false);
    // Modifiers are let go in reverse order, after the key itself, so they are held for the whole
    // keystroke.
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) keyEvent(*it, false);
}

void XTestInput::type(const std::string& text) {
    // Latin-1 keysyms equal their character codes, so 'a' goes out as 97. The cast through
    // unsigned char keeps bytes above 127 from turning into huge sign-extended values.
    for (char c : text) key(c == ' ' ? Key::space : static_cast<unsigned long>(static_cast<unsigned char>(c)));
}

void XTestInput::keyEvent(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(x(display_), XKeysymToKeycode(x(display_), keysym), down ? True : False, CurrentTime);
    flush();
}

void XTestInput::flush() {
    XSync(x(display_), False);
    // Each event its own moment, as a hand would give it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace vitrine::testing
