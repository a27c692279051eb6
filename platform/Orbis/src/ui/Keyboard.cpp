/*
 * Packs keyboard frames into notification dictionaries, posts them on the default centre when the
 * keyboard shows or hides, and reads a frame back out of such a dictionary.
 */
#include "Orbis/UI/Keyboard.hpp"

#include <cmath>

#include "Orbis/NotificationCenter.hpp"

namespace orbis::ui::keyboard {

namespace {

bedrock::Dictionary rectValue(Rect rect) {
    return bedrock::Dictionary{
        {"x", rect.origin.x}, {"y", rect.origin.y}, {"width", rect.size.width}, {"height", rect.size.height}};
}

}  // namespace

bedrock::Dictionary userInfo(Rect begin, Rect end) {
    return bedrock::Dictionary{{frameBeginKey, rectValue(begin)}, {frameEndKey, rectValue(end)}};
}

// Returns nothing when the key is missing, the entry is not a dictionary, or one of the four
// numbers is absent, not real or not finite, so a caller gets a whole rectangle or none.
std::optional<Rect> frame(const bedrock::Dictionary& userInfo, const char* key) {
    const bedrock::Value* value = userInfo.find(key);
    const bedrock::Dictionary* parts = value ? value->asDictionary() : nullptr;
    if (!parts) return std::nullopt;
    double numbers[4];
    // The order matches the arguments of Rect below, and the keys must match those in rectValue.
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const bedrock::Value* part = parts->find(names[i]);
        std::optional<double> number = part ? part->asReal() : std::nullopt;
        if (!number || !std::isfinite(*number)) return std::nullopt;
        numbers[i] = *number;
    }
    return Rect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void postWillShow(Rect begin, Rect end) {
    NotificationCenter::defaultCenter().post(willShowNotification, nullptr, userInfo(begin, end));
}

void postWillHide(Rect begin, Rect end) {
    NotificationCenter::defaultCenter().post(willHideNotification, nullptr, userInfo(begin, end));
}

}  // namespace orbis::ui::keyboard
