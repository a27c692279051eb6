#pragma once
// The on-screen keyboard's show and hide events, posted on the default
// notification centre by whatever shows a keyboard (a display back-end, or a
// test). The user info carries the keyboard's frame before and after the
// change, in screen coordinates, each as a dictionary of "x", "y", "width"
// and "height" (reals).

#include <optional>

#include "BedrockValue/Value.hpp"
#include "Orbis/UI/Geometry.hpp"

namespace orbis::ui::keyboard {

inline constexpr const char* willShowNotification = "orbis.ui.keyboard.willShow";
inline constexpr const char* willHideNotification = "orbis.ui.keyboard.willHide";

inline constexpr const char* frameBeginKey = "frameBegin";
inline constexpr const char* frameEndKey = "frameEnd";

// The user info for a change from `begin` to `end`.
bedrock::Dictionary userInfo(Rect begin, Rect end);
// The rectangle under `key`; none when absent or not a rectangle.
std::optional<Rect> frame(const bedrock::Dictionary& userInfo, const char* key);

// Posts the event on the default centre, without a sender.
void postWillShow(Rect begin, Rect end);
void postWillHide(Rect begin, Rect end);

}  // namespace orbis::ui::keyboard
