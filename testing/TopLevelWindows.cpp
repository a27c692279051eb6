/*
 * Asks the X server for the direct children of the root window, keeps the viewable ones that carry
 * the wanted process id, and returns their geometry and titles in stacking order, bottom first.
 * Each call opens a connection of its own and closes it before returning, so the result is a
 * snapshot that owns no X resources. Without a display the list is empty, just as when no window
 * matches.
 */
#include "TopLevelWindows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

namespace vitrine::testing {

namespace {

std::optional<unsigned long> windowPID(Display* display, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    // The buffer may be set even when the type or count did not match, so it is freed on both
    // paths.
    if (data) XFree(data);
    return pid;
}

std::string windowTitle(Display* display, Window window) {
    XTextProperty property;
    std::string title;
    if (XGetWMName(display, window, &property) && property.value) {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

}  // namespace

std::vector<TopLevelWindow> mappedTopLevelWindows(pid_t pid) {
    std::vector<TopLevelWindow> found;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return found;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            // A window without a usable process id gives an empty optional, which equals no
            // number, so it is skipped too.
            if (windowPID(display, children[i], pidAtom) != static_cast<unsigned long>(pid)) continue;
            found.push_back(
                {attributes.x, attributes.y, attributes.width, attributes.height, windowTitle(display, children[i])});
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

std::string describe(const std::vector<TopLevelWindow>& windows) {
    std::string text;
    for (const auto& w : windows) {
        if (!text.empty()) text += ", ";
        text += std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
                std::to_string(w.y) + " '" + w.title + "'";
    }
    return text.empty() ? "none" : text;
}

}  // namespace vitrine::testing
