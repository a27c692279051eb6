/*
 * Shows the key window of an Orbis application in a GTK top-level window, with GStreamer video
 * beneath the views, and turns GTK input into touches, scrolling and typed text. On the frame
 * clock, a tick follows the first responder, fits the model to the window, lays it out, places the
 * video and requests a redraw if the drawing signature changed, something animates or needsDisplay
 * is set. The draw signal then paints the views. Input handlers change the model at once and leave
 * the drawing to a later tick. The GTK callbacks work on one shared Impl, whose widgets are
 * created by open().
 */
#include "Lumen/Display.hpp"

#include <gst/gst.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "Drawing.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Media/PlayerLayer.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UI/ScrollView.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/TextView.hpp"
#include "Orbis/UI/Touch.hpp"
#include "Orbis/UI/Window.hpp"
#include "Painter.hpp"

namespace lumen {

using orbis::ui::Point;
using orbis::ui::Size;

// Pixels are packed RGBA, row after row with no padding, and alpha is not returned. In an image 3
// wide, (2, 1) starts at byte (1 * 3 + 2) * 4 = 20. A point outside gives -1 in each channel,
// which no real pixel can have.
Snapshot::Pixel Snapshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// False for an empty snapshot or when saving fails; the reason for a failure is not reported.
bool Snapshot::writePNG(const std::filesystem::path& path) const {
    if (width <= 0 || height <= 0) return false;
    // The pixbuf borrows the bytes of rgba without copying or freeing them, so it must be released
    // before the snapshot goes. It reads height rows of width * 4 bytes, which rgba has to hold.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4, nullptr, nullptr);
    const gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return ok;
}

// The widgets and state behind a Display. Its address is handed as a plain pointer to the signal
// handlers, the tick callback and the sinks' weak references, so it must stay put for as long as
// any of these can still call back.
struct Display::Impl {
    DisplayOptions options;
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* videos = nullptr;  // a GtkFixed holding the sinks' widgets
    GtkWidget* canvas = nullptr;  // the drawing area above them
    // Zero until the tick callback is added, and then what the destructor needs to remove it.
    guint tickId = 0;
    // Set by whatever changes the picture and cleared by tick(), so several changes between two
    // ticks cost one redraw.
    bool needsDisplay = true;
    // The signature at the last tick that had a key window; a different one means the views have
    // to be drawn again.
    std::size_t lastSignature = 0;
    bool fullScreen = false;
    std::uint64_t framesDrawn = 0;
    std::size_t visibleVideos = 0;
    Painter painter;

    // The players shown so far, by player, with their video sink.
    struct Video {
        // Weak, so that having been shown does not keep a player alive; placeVideos() drops the
        // entry once the player has expired.
        std::weak_ptr<orbis::media::Player> player;
        // Not owned. Once the player is gone this may dangle, so it is then good only as a key to
        // compare, not to be dereferenced.
        GstElement* sink = nullptr;
    };
    std::unordered_map<const orbis::media::Player*, Video> videoWidgets;
    // The sinks' pictures in this window, by sink, for as long as the sink lives.
    std::unordered_map<GstElement*, GtkWidget*> sinkWidgets;

    // Touches that are down, by input id (-1: the mouse).
    std::map<long, std::shared_ptr<orbis::ui::Touch>> touches;

    // Typing goes through GTK's input method (keyboard layouts, compose
    // sequences, on-screen keyboards) to the key window's first responder.
    GtkIMContext* im = nullptr;
    const orbis::ui::View* imTarget = nullptr;  // the responder it is focused for; compared, never read

    // Undoes the ties to GTK and GStreamer before the memory goes: the input method lets go of the
    // window while that still exists, and the tick callback, which holds this address, is removed
    // while the canvas does.
    ~Impl() {
        if (im) {
            gtk_im_context_set_client_window(im, nullptr);
            g_object_unref(im);
        }
        if (tickId && canvas) gtk_widget_remove_tick_callback(canvas, tickId);
        // A sink can outlive the display. Without dropping the weak reference, its end would call
        // sinkGone() on a destroyed Impl. The unref gives back the reference taken in
        // sinkWidget(); the one held by the container goes with the window.
        for (auto& [sink, widget] : sinkWidgets) {
            g_object_weak_unref(G_OBJECT(sink), &Impl::sinkGone, this);
            g_object_unref(widget);
        }
        if (window) gtk_widget_destroy(window);
    }

    // Seconds on the current Orbis clock, used for both a touch and the event that carries it, so
    // their times can be compared.
    static double now() { return std::chrono::duration<double>(orbis::Clock::current().uptime()).count(); }

    orbis::ui::Window* keyWindow() const { return orbis::ui::Application::shared().keyWindow(); }

    // The model's window covers the display's window.
    void fitModel() {
        // A widget not yet laid out reports an allocation of 1 by 1, which must not reach the
        // model as a real size. Bounds and frame are set only when they differ, so a tick at an
        // unchanged size does not touch the model.
        const int w = gtk_widget_get_allocated_width(canvas);
        const int h = gtk_widget_get_allocated_height(canvas);
        if (w <= 1 || h <= 1) return;
        const orbis::ui::Rect rect{0, 0, static_cast<double>(w), static_cast<double>(h)};
        auto& screen = orbis::ui::Screen::main();
        if (!(screen.bounds() == rect)) screen.setBounds(rect);
        if (auto* window = keyWindow(); window && !(window->frame() == rect)) window->setFrame(rect);
    }

    // Finds the GTK widget a sink draws in, through its "widget" property. The sink may be a bin
    // wrapping the real one, so a bin is searched recursively for the first element that has the
    // property. Returns nothing if there is none; otherwise the caller owns a reference to the
    // widget.
    static GtkWidget* sinkWidget(GstElement* sink) {
        if (!sink) return nullptr;
        GstElement* found = nullptr;
        if (GST_IS_BIN(sink)) {
            GstIterator* it = gst_bin_iterate_recurse(GST_BIN(sink));
            GValue item = G_VALUE_INIT;
            // The search also ends if the iterator reports anything but an element, such as the
            // bin's contents changing meanwhile. The value is reset after each step because it
            // holds a reference to the element.
            while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
                auto* element = GST_ELEMENT(g_value_get_object(&item));
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "widget")) found = element;
                g_value_reset(&item);
            }
            g_value_unset(&item);
            gst_iterator_free(it);
        } else if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "widget")) {
            found = sink;
        }
        if (!found) return nullptr;
        GtkWidget* widget = nullptr;
        g_object_get(found, "widget", &widget, nullptr);  // a new reference
        return widget;
    }

    // The sink shows its own window again when its pipeline restarts: it
    // stays out of sight, hidden each time it is shown.
    static void keepHidden(GtkWidget* toplevel) {
        // Moved far off and shrunk first, so that if the window does appear for a moment before
        // the handler hides it again, it is not over this one.
        gtk_window_move(GTK_WINDOW(toplevel), -10000, -10000);
        gtk_window_resize(GTK_WINDOW(toplevel), 1, 1);
        gtk_widget_hide(toplevel);
        g_signal_connect_after(toplevel, "show", G_CALLBACK(gtk_widget_hide), nullptr);
    }

    // Gives a sink's picture its place in this window, hidden until a layer
    // shows it. Done when the sink's player is made: a sink whose picture
    // has no window when it starts opens one of its own, at the top left and
    // above this one, and a new one each time its pipeline is reset.
    GtkWidget* adopt(GstElement* sink) {
        // Can be called again for the same sink: prepareVideoSink() may come first and
        // placeVideos() calls it at each tick, and both get the widget already stored.
        if (!sink) return nullptr;
        if (auto found = sinkWidgets.find(sink); found != sinkWidgets.end()) return found->second;
        GtkWidget* widget = sinkWidget(sink);
        if (!widget) return nullptr;
        if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
            // Started before it was handed over: take the picture out of
            // the window the sink made, and keep that one hidden.
            GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
            // Removing the widget drops the old container's reference; the one from sinkWidget()
            // keeps it alive until it is put in the new container.
            gtk_container_remove(GTK_CONTAINER(parent), widget);
            if (toplevel != window && GTK_IS_WINDOW(toplevel)) keepHidden(toplevel);
        }
        // Windowless, so the views drawn above it show over it.
        gtk_widget_set_has_window(widget, FALSE);
        gtk_widget_hide(widget);
        gtk_fixed_put(GTK_FIXED(videos), widget, 0, 0);
        sinkWidgets[sink] = widget;
        // The map does not hold the sink, so the weak reference is what removes the entry.
        // Otherwise a later sink made at the same address would be given the old one's widget.
        g_object_weak_ref(G_OBJECT(sink), &Impl::sinkGone, this);
        return widget;
    }

    // Called while the sink is being disposed of, so its pointer serves only as a key. The entry
    // is erased before the widget is released, so the map never holds a widget that has been let
    // go.
    static void sinkGone(gpointer data, GObject* sink) {
        auto* impl = static_cast<Impl*>(data);
        auto found = impl->sinkWidgets.find(reinterpret_cast<GstElement*>(sink));
        if (found == impl->sinkWidgets.end()) return;
        GtkWidget* widget = found->second;
        impl->sinkWidgets.erase(found);
        if (gtk_widget_get_parent(widget) == impl->videos) gtk_container_remove(GTK_CONTAINER(impl->videos), widget);
        g_object_unref(widget);
    }

    // Finds the player layers on screen and puts their video where they are.
    void placeVideos() {
        // With no key window, or a hidden one, the list stays empty and the loop at the end hides
        // the videos shown before.
        std::vector<PlayerPlacement> placements;
        if (auto* window = keyWindow(); window && !window->isHidden()) collectPlayers(*window, placements);
        std::unordered_map<const orbis::media::Player*, bool> shown;
        for (auto& placement : placements) {
            auto& player = placement.player;
            auto& video = videoWidgets[player.get()];
            // True for a new entry, whose weak pointer is empty, and also when a new player has
            // been made at the address of one that is gone. In both cases the sink is read afresh;
            // otherwise it is kept from the first time.
            if (video.player.lock() != player) video = {player, static_cast<GstElement*>(player->videoSinkElement())};
            GtkWidget* widget = adopt(video.sink);
            if (!widget) continue;
            const auto& r = placement.rect;
            const int x = static_cast<int>(std::lround(r.origin.x)), y = static_cast<int>(std::lround(r.origin.y));
            // Rounded to whole pixels and at least 1, so a layer 0.4 wide asks for 1 and not 0.
            // Size, place and visibility are each compared with the present ones first, since
            // setting them at every tick would make GTK lay out again each time.
            const int w = std::max(1, static_cast<int>(std::lround(r.size.width)));
            const int h = std::max(1, static_cast<int>(std::lround(r.size.height)));
            int cw = 0, ch = 0;
            gtk_widget_get_size_request(widget, &cw, &ch);
            if (cw != w || ch != h) gtk_widget_set_size_request(widget, w, h);
            GtkAllocation allocation;
            gtk_widget_get_allocation(widget, &allocation);
            if (allocation.x != x || allocation.y != y) gtk_fixed_move(GTK_FIXED(videos), widget, x, y);
            if (!gtk_widget_get_visible(widget)) gtk_widget_show(widget);
            // Keyed by player: two layers showing one player share its single widget, which takes
            // the place of the last layer, and count as one visible video.
            shown[player.get()] = true;
        }
        for (auto it = videoWidgets.begin(); it != videoWidgets.end();) {
            // A player's picture leaves with its sink (see sinkGone).
            if (it->second.player.expired()) {
                it = videoWidgets.erase(it);
                continue;
            }
            auto widget = sinkWidgets.find(it->second.sink);
            if (widget != sinkWidgets.end() && !shown.count(it->first) && gtk_widget_get_visible(widget->second))
                gtk_widget_hide(widget->second);
            ++it;
        }
        visibleVideos = shown.size();
    }

    // The order matters. The model gets its size before layout, layout comes before the video is
    // placed from the layers' positions, and the signature is taken last so that it covers what
    // the earlier steps changed.
    gboolean tick() {
        followResponder();
        fitModel();
        if (auto* window = keyWindow()) window->layoutIfNeeded();
        placeVideos();
        if (auto* window = keyWindow()) {
            // Mixing in the window's address makes a change of key window count as a change even
            // if both windows would give the same drawing signature.
            const std::size_t signature = drawingSignature(*window) ^ reinterpret_cast<std::size_t>(window);
            if (signature != lastSignature) needsDisplay = true;
            lastSignature = signature;
        }
        // Views an animation moves are drawn at each frame until it ends.
        if (needsDisplay || painter.isAnimating() || orbis::ui::Animator::shared().hasAnimatedViews()) {
            needsDisplay = false;
            gtk_widget_queue_draw(canvas);
        }
        // Keeps the callback installed; the other return value would end all further ticks.
        return G_SOURCE_CONTINUE;
    }

    void draw(cairo_t* cr) {
        ++framesDrawn;
        const int w = gtk_widget_get_allocated_width(canvas);
        const int h = gtk_widget_get_allocated_height(canvas);
        // The views are drawn into a group that starts out transparent and is then laid over the
        // window in one step. Whatever compositing the painter does thus works on the views' own
        // pixels and not on the video already drawn below. With nothing to paint, the video and
        // the black background show through.
        cairo_push_group(cr);
        if (auto* window = keyWindow(); window && !window->isHidden()) painter.paint(cr, *window, w, h);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }

    // Input.
    void deliver(long id, InputPhase phase, Point location) {
        // Turns one input change into an event for the key window. A touch lives in the map from
        // began until it is done; a move or end for an id that is not down is dropped, so a
        // release whose press was never seen has no effect.
        auto* window = keyWindow();
        if (!window) return;
        const double t = now();
        std::shared_ptr<orbis::ui::Touch> touch;
        if (phase == InputPhase::began) {
            if (touches.count(id)) return;  // a second press of one finger
            touch = std::make_shared<orbis::ui::Touch>(window, location, t);
            touches[id] = touch;
        } else {
            auto it = touches.find(id);
            if (it == touches.end()) return;
            touch = it->second;
            touch->moveTo(location, t);
            touch->setPhase(phase == InputPhase::moved   ? orbis::ui::TouchPhase::moved
                            : phase == InputPhase::ended ? orbis::ui::TouchPhase::ended
                                                         : orbis::ui::TouchPhase::cancelled);
        }
        // An event carries all the touches that are down, not just the one that changed. With two
        // fingers down and one moving, the window gets one touch as moved and the other as
        // stationary.
        orbis::ui::TouchSet all;
        for (auto& [key, other] : touches) {
            if (other != touch && other->phase() != orbis::ui::TouchPhase::began)
                other->setPhase(orbis::ui::TouchPhase::stationary);
            all.push_back(other);
        }
        window->sendEvent(orbis::ui::Event(all, t));
        // Erased only after sending, so that the last event still contains the ended or cancelled
        // touch. The local pointer keeps it alive through this. Touches that have just begun then
        // become stationary, so that began is reported once.
        if (touch->isDone()) touches.erase(id);
        for (auto& [key, other] : touches)
            if (other->phase() == orbis::ui::TouchPhase::began) other->setPhase(orbis::ui::TouchPhase::stationary);
        needsDisplay = true;
    }

    // A wheel or touchpad over a view scrolls the innermost scroll view under
    // it that can move that way.
    void scroll(Point location, Point delta) {
        auto* window = keyWindow();
        if (!window) return;
        // Starts at the deepest view hit and walks up. An inner scroll view that refuses the
        // delta, for instance because it is at its end, lets the next one outside it try.
        for (orbis::ui::View* view = window->hitTest(location, nullptr); view; view = view->superview()) {
            auto* scrollView = dynamic_cast<orbis::ui::ScrollView*>(view);
            if (scrollView && scrollView->scrollBy(delta)) {
                needsDisplay = true;
                return;
            }
        }
    }

    // The first responder when it takes typing: a text field or an editable text view.
    orbis::ui::View* textResponder() const {
        auto* window = keyWindow();
        orbis::ui::View* responder = window ? window->firstResponder() : nullptr;
        // The cast also handles a missing responder, since casting a null pointer gives null.
        if (dynamic_cast<orbis::ui::TextField*>(responder)) return responder;
        if (auto* text = dynamic_cast<orbis::ui::TextView*>(responder); text && text->isEditable()) return responder;
        return nullptr;
    }

    // The input method is focused while a field edits, at the field's place
    // (where an on-screen keyboard or a candidate window goes).
    void followResponder() {
        orbis::ui::View* responder = textResponder();
        // Cheap enough for each tick and key press: nothing is sent to the input method unless the
        // responder has changed.
        if (responder == imTarget) return;
        imTarget = nullptr;  // what a reset commits or clears belongs to no field
        gtk_im_context_reset(im);
        gtk_im_context_focus_out(im);
        imTarget = responder;
        if (!responder) return;
        const orbis::ui::Rect r = responder->convertRectTo(responder->bounds(), nullptr);
        GdkRectangle area{static_cast<int>(r.origin.x), static_cast<int>(r.origin.y), static_cast<int>(r.size.width),
                          static_cast<int>(r.size.height)};
        gtk_im_context_set_cursor_location(im, &area);
        gtk_im_context_focus_in(im);
    }

    // Text arrives here from the input method and from key(). It is dropped unless the responder
    // is still the one the input method was focused for, so text left over from one field cannot
    // land in the next.
    void commit(const char* text) {
        if (!imTarget || imTarget != textResponder()) return;
        if (auto* field = dynamic_cast<orbis::ui::TextField*>(textResponder())) {
            // The marked text is the unfinished composition that the committed text replaces; left
            // in place, it would show beside the result.
            field->setMarkedText({});
            field->insertText(text);
        } else if (auto* view = dynamic_cast<orbis::ui::TextView*>(textResponder())) {
            view->insertText(text);
        }
        needsDisplay = true;
    }

    // Shows the composition in progress in a text field; an empty one clears the mark. Editable
    // text views get only the committed text.
    void preeditChanged() {
        gchar* text = nullptr;
        gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
        if (auto* field = dynamic_cast<orbis::ui::TextField*>(textResponder()); field && imTarget == field)
            field->setMarkedText(text ? text : "");
        g_free(text);
        needsDisplay = true;
    }

    // The text before the caret (always the end), for input methods that read it.
    void surroundingWanted() {
        std::string text;
        if (auto* field = dynamic_cast<orbis::ui::TextField*>(textResponder()))
            text = field->text();
        else if (auto* view = dynamic_cast<orbis::ui::TextView*>(textResponder()))
            text = view->text();
        // Both the length and the caret position are in bytes, not characters, so size() serves
        // for the two: for "é" in UTF-8 they are both 2.
        gtk_im_context_set_surrounding(im, text.c_str(), static_cast<int>(text.size()), static_cast<int>(text.size()));
    }

    // Only what ends at the caret can be deleted: characters before it.
    bool deleteSurrounding(int offset, int characters) {
        // The range has to end exactly at the caret. Offset -2 with 2 characters deletes two;
        // offset -3 with 2 would leave one character between the range and the caret and is
        // refused.
        if (offset > 0 || offset + characters != 0) return false;
        for (int i = 0; i < characters; ++i) deleteBackward();
        return true;
    }

    void deleteBackward() {
        if (auto* field = dynamic_cast<orbis::ui::TextField*>(textResponder()))
            field->deleteBackward();
        else if (auto* view = dynamic_cast<orbis::ui::TextView*>(textResponder()))
            view->deleteBackward();
        needsDisplay = true;
    }

    // A key: first the input method's; then Return and Backspace act as the
    // field's return key and delete key, and a character without Control or
    // Alt is typed.
    bool key(GdkEventKey* event) {
        // The responder may have changed since the last tick. Without this, the key would be
        // filtered for the previous field and commit() would drop the text.
        followResponder();
        if (!textResponder()) return false;
        // Releases are passed on too, since input methods may need them to follow a key sequence;
        // after this point only presses count.
        if (gtk_im_context_filter_keypress(im, event)) return true;
        if (event->type != GDK_KEY_PRESS) return false;
        switch (event->keyval) {
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
                if (auto* field = dynamic_cast<orbis::ui::TextField*>(textResponder()))
                    field->pressReturn();
                else
                    commit("\n");
                needsDisplay = true;
                return true;
            case GDK_KEY_BackSpace:
                deleteBackward();
                return true;
            default:
                break;
        }
        // Shortcuts are left to GTK. Shift is not checked because the key value already reflects
        // it.
        if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
        const gunichar character = gdk_keyval_to_unicode(event->keyval);
        if (character == 0 || g_unichar_iscntrl(character)) return false;
        // A character takes at most 6 bytes and the conversion adds no terminator; the zeroed
        // buffer supplies it.
        char utf8[8] = {};
        g_unichar_to_utf8(character, utf8);
        commit(utf8);
        return true;
    }
};

namespace {

// A variable that is set but empty counts as missing. Either X11 or Wayland is enough to go on and
// try GTK.
bool environmentHasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer data) {
    return static_cast<Display::Impl*>(data)->tick();
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    static_cast<Display::Impl*>(data)->draw(cr);
    return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* impl = static_cast<Display::Impl*>(data);
    // Follows the state the window really has, as reported by the windowing system, and not the
    // one asked for in the options.
    impl->fullScreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    impl->needsDisplay = true;
    return FALSE;
}

gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button != 1) return FALSE;
    // Pointer emulation of a touch screen comes as touch events too.
    if (gdk_event_get_pointer_emulated(reinterpret_cast<GdkEvent*>(event))) return TRUE;
    // A double click also sends an event of its own type, besides the ordinary presses. It matches
    // neither branch, so it does not begin a touch twice.
    if (event->type == GDK_BUTTON_PRESS)
        static_cast<Display::Impl*>(data)->deliver(-1, InputPhase::began, {event->x, event->y});
    else if (event->type == GDK_BUTTON_RELEASE)
        static_cast<Display::Impl*>(data)->deliver(-1, InputPhase::ended, {event->x, event->y});
    return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    // Moves count only with the main button held, so hovering produces no touches.
    if (event->state & GDK_BUTTON1_MASK)
        static_cast<Display::Impl*>(data)->deliver(-1, InputPhase::moved, {event->x, event->y});
    return TRUE;
}

gboolean onTouch(GtkWidget*, GdkEventTouch* event, gpointer data) {
    // GDK keeps the same sequence pointer for a finger from its begin to its end, so its value can
    // serve as the id in the touch map.
    const long id = static_cast<long>(reinterpret_cast<std::intptr_t>(event->sequence));
    InputPhase phase;
    switch (event->type) {
        case GDK_TOUCH_BEGIN:
            phase = InputPhase::began;
            break;
        case GDK_TOUCH_UPDATE:
            phase = InputPhase::moved;
            break;
        case GDK_TOUCH_END:
            phase = InputPhase::ended;
            break;
        default:
            phase = InputPhase::cancelled;
            break;
    }
    static_cast<Display::Impl*>(data)->deliver(id, phase, {event->x, event->y});
    return TRUE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    // A wheel step, or a touchpad's delta in steps, moves this many points.
    constexpr double step = 48;
    double dx = 0, dy = 0;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            dy = -1;
            break;
        case GDK_SCROLL_DOWN:
            dy = 1;
            break;
        case GDK_SCROLL_LEFT:
            dx = -1;
            break;
        case GDK_SCROLL_RIGHT:
            dx = 1;
            break;
        case GDK_SCROLL_SMOOTH:
            gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
            break;
    }
    // One wheel notch down becomes (0, 48), and a touchpad delta of 0.25 becomes 12 points.
    static_cast<Display::Impl*>(data)->scroll({event->x, event->y}, {dx * step, dy * step});
    return TRUE;
}

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    return static_cast<Display::Impl*>(data)->key(event);
}

gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* impl = static_cast<Display::Impl*>(data);
    // With no field being edited the input method stays unfocused when the window gains focus;
    // followResponder() focuses it once a field takes typing.
    if (impl->imTarget) {
        if (event->in)
            gtk_im_context_focus_in(impl->im);
        else
            gtk_im_context_focus_out(impl->im);
    }
    return FALSE;
}

void onCommit(GtkIMContext*, const gchar* text, gpointer data) {
    static_cast<Display::Impl*>(data)->commit(text);
}

void onPreeditChanged(GtkIMContext*, gpointer data) {
    static_cast<Display::Impl*>(data)->preeditChanged();
}

gboolean onRetrieveSurrounding(GtkIMContext*, gpointer data) {
    static_cast<Display::Impl*>(data)->surroundingWanted();
    // Tells the input method it has been answered, even when the text given is empty.
    return TRUE;
}

gboolean onDeleteSurrounding(GtkIMContext*, gint offset, gint characters, gpointer data) {
    return static_cast<Display::Impl*>(data)->deleteSurrounding(offset, characters);
}

}  // namespace

Display::Display() : impl_(std::make_unique<Impl>()) {}

Display::~Display() = default;

// Builds the window and starts the ticks, or returns nothing if there is no display to connect to,
// so a program can go on without one. The environment is checked first, before GTK tries to
// connect.
std::shared_ptr<Display> Display::open(DisplayOptions options) {
    if (!environmentHasDisplay()) return nullptr;
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    gst_init(nullptr, nullptr);
    std::shared_ptr<Display> display(new Display());
    Impl& impl = *display->impl_;
    impl.options = options;

    impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl.window), "Vitrine");
    gtk_window_set_default_size(GTK_WINDOW(impl.window), static_cast<int>(options.size.width),
                                static_cast<int>(options.size.height));
    gtk_window_set_decorated(GTK_WINDOW(impl.window), FALSE);

    impl.overlay = gtk_overlay_new();
    impl.videos = gtk_fixed_new();
    impl.canvas = gtk_drawing_area_new();
    // Widgets with windows of their own would hide what is below them: the
    // canvas and the video are drawn into the top-level window, which also
    // takes the input (so its coordinates are the window's).
    gtk_widget_set_has_window(impl.canvas, FALSE);
    gtk_widget_set_app_paintable(impl.canvas, TRUE);
    // GDK delivers only the kinds of event asked for. They are requested on the top-level window
    // because the canvas has no window of its own to receive them.
    gtk_widget_add_events(impl.window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                           GDK_TOUCH_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                           GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    // The overlay draws its main child first and the added one over it, which puts the video below
    // the views.
    gtk_container_add(GTK_CONTAINER(impl.overlay), impl.videos);
    gtk_overlay_add_overlay(GTK_OVERLAY(impl.overlay), impl.canvas);
    gtk_container_add(GTK_CONTAINER(impl.window), impl.overlay);

    // Black behind everything, where neither video nor a view is drawn.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window, fixed { background-color: #000000; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(impl.window), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    Impl* data = &impl;
    g_signal_connect(impl.canvas, "draw", G_CALLBACK(onDraw), data);
    g_signal_connect(impl.window, "button-press-event", G_CALLBACK(onButton), data);
    g_signal_connect(impl.window, "button-release-event", G_CALLBACK(onButton), data);
    g_signal_connect(impl.window, "motion-notify-event", G_CALLBACK(onMotion), data);
    g_signal_connect(impl.window, "touch-event", G_CALLBACK(onTouch), data);
    g_signal_connect(impl.window, "scroll-event", G_CALLBACK(onScroll), data);
    g_signal_connect(impl.window, "key-press-event", G_CALLBACK(onKey), data);
    g_signal_connect(impl.window, "key-release-event", G_CALLBACK(onKey), data);
    g_signal_connect(impl.window, "focus-in-event", G_CALLBACK(onFocus), data);
    g_signal_connect(impl.window, "focus-out-event", G_CALLBACK(onFocus), data);
    impl.im = gtk_im_multicontext_new();
    g_signal_connect(impl.im, "commit", G_CALLBACK(onCommit), data);
    g_signal_connect(impl.im, "preedit-changed", G_CALLBACK(onPreeditChanged), data);
    g_signal_connect(impl.im, "retrieve-surrounding", G_CALLBACK(onRetrieveSurrounding), data);
    g_signal_connect(impl.im, "delete-surrounding", G_CALLBACK(onDeleteSurrounding), data);
    g_signal_connect(impl.window, "window-state-event", G_CALLBACK(onWindowState), data);
    g_signal_connect(impl.window, "delete-event", G_CALLBACK(gtk_true), nullptr);  // a kiosk does not close
    impl.tickId = gtk_widget_add_tick_callback(impl.canvas, onTick, data, nullptr);

    // Set at once and not left to the first tick, so that model windows made before then already
    // start at the right size.
    if (!options.fullScreen) orbis::ui::Screen::main().setBounds({{0, 0}, options.size});
    if (options.fullScreen) {
        // Sized to the monitor as well, for displays without a window manager
        // to carry out the full-screen request.
        GdkDisplay* gdkDisplay = gtk_widget_get_display(impl.window);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(gdkDisplay);
        // A display may name no primary monitor, in which case the first one is used.
        if (!monitor) monitor = gdk_display_get_monitor(gdkDisplay, 0);
        if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            gtk_window_move(GTK_WINDOW(impl.window), area.x, area.y);
            gtk_window_set_default_size(GTK_WINDOW(impl.window), area.width, area.height);
            // Windows made from now on start at the display's size (a later
            // change of size reads as a rotation).
            orbis::ui::Screen::main().setBounds(
                {0, 0, static_cast<double>(area.width), static_cast<double>(area.height)});
        }
        gtk_window_fullscreen(GTK_WINDOW(impl.window));
    }
    // The input method needs the window's GdkWindow, which exists only once the widget is
    // realized, as showing it does; hence the order of these two calls.
    gtk_widget_show_all(impl.window);
    gtk_im_context_set_client_window(impl.im, gtk_widget_get_window(impl.window));
    return display;
}

std::shared_ptr<Display> Display::installIfPresent(DisplayOptions options) {
    auto display = open(options);
    if (!display) return nullptr;
    // The sink choice is set before the back-end is installed, so that players made once it is in
    // place can already draw into this window.
    display->routePlayerVideo();
    orbis::ui::installDisplayBackend(display);
    return display;
}

void Display::routePlayerVideo() {
    // gtksink draws into a GTK widget and offers it as its "widget" property, which is what
    // sinkWidget() looks for.
    orbis::media::Player::setSinkDescriptions("gtksink", std::nullopt);
}

void Display::prepareVideoSink(void* sink) {
    // Adopting the sink before its pipeline starts spares it from opening a window of its own. The
    // pointer must be to a GstElement; null is ignored.
    impl_->adopt(static_cast<GstElement*>(sink));
}

void Display::setNeedsDisplay() {
    // Draws nothing itself: the next tick sees the flag and queues the redraw.
    impl_->needsDisplay = true;
}

std::optional<Size> Display::measureText(const std::string& text, const orbis::ui::Font& font,
                                         std::optional<double> maxWidth, int lines) const {
    return lumen::measureText(text, font, maxWidth, lines);
}

std::vector<std::string> Display::drawnLines(const orbis::ui::Label& label) const {
    // A label without text has no lines. Otherwise the text is broken for the label's present
    // bounds, so the result depends on layout having been done.
    if (!label.text()) return {};
    const orbis::ui::Rect bounds = label.bounds();
    return lumen::textLines(*label.text(), label.font(), bounds.width(), bounds.height(),
                            {label.textAlignment(), label.lineBreakMode(), label.numberOfLines()});
}

Size Display::windowSize() const {
    return {static_cast<double>(gtk_widget_get_allocated_width(impl_->canvas)),
            static_cast<double>(gtk_widget_get_allocated_height(impl_->canvas))};
}

bool Display::isFullScreen() const {
    return impl_->fullScreen;
}

std::uint64_t Display::framesDrawn() const {
    return impl_->framesDrawn;
}

std::size_t Display::visibleVideoCount() const {
    return impl_->visibleVideos;
}

void Display::injectPointer(InputPhase phase, Point location) {
    // Uses the real mouse's id, so the two share one touch: a press injected while the mouse
    // button is down is ignored.
    impl_->deliver(-1, phase, location);
}

void Display::injectTouch(int id, InputPhase phase, Point location) {
    // The offset keeps ids from 0 upward clear of the mouse's -1; id 2 becomes 1002.
    impl_->deliver(1000 + static_cast<long>(id), phase, location);
}

// Reads back what the window holds, video included, without asking for a redraw first. The result
// is empty, with no size, if the window is not realized or cannot be read.
Snapshot Display::snapshot() const {
    Snapshot shot;
    GdkWindow* window = gtk_widget_get_window(impl_->window);
    if (!window) return shot;
    const int w = gdk_window_get_width(window), h = gdk_window_get_height(window);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, w, h);
    if (!pixbuf) return shot;
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    shot.width = gdk_pixbuf_get_width(rgba);
    shot.height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    // Sized from the pixbuf received. Its rows start stride bytes apart, which may be more than
    // width * 4, while a snapshot has no padding; so the copy goes row by row.
    shot.rgba.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
    for (int y = 0; y < shot.height; ++y)
        std::copy_n(pixels + static_cast<std::size_t>(y) * stride, shot.width * 4,
                    shot.rgba.data() + static_cast<std::size_t>(y) * shot.width * 4);
    g_object_unref(rgba);
    return shot;
}

}  // namespace lumen
