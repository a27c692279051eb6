#pragma once
// Real input events on the X server named by DISPLAY, through the XTEST
// extension: the server delivers them as it would a mouse's and a keyboard's
// (to the window under the pointer, which has the focus). Coordinates are the
// screen's. No Xlib type in this header (its macros clash with the UI's names).

#include <initializer_list>
#include <string>

namespace vitrine::testing {

class XTestInput {
public:
    // X key symbols for the keys the tests press.
    enum Key : unsigned long {
        space = 0x0020,
        backSpace = 0xff08,
        returnKey = 0xff0d,
        shiftLeft = 0xffe1,
        controlLeft = 0xffe3,
    };

    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    bool available() const { return display_ != nullptr; }

    void moveTo(int x, int y);
    // Button 1 is the left button; 4 and 5 turn the wheel up and down.
    void button(unsigned button, bool down);
    void click(int x, int y);
    // Presses at `from`, moves to `to` in `steps` and lets go there.
    void drag(int fromX, int fromY, int toX, int toY, int steps = 10);
    void wheel(unsigned button, int clicks);
    // One key (an X key symbol; a lower-case letter or digit is its own) with modifiers held.
    void key(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {});
    // Lower-case letters, digits and spaces, as typed on a US layout.
    void type(const std::string& text);

private:
    void keyEvent(unsigned long keysym, bool down);
    void flush();

    void* display_ = nullptr;
};

}  // namespace vitrine::testing
