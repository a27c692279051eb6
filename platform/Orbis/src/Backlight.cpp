/*
 * Finds a display backlight under a class folder and reads or sets its brightness as a fraction
 * from 0 to 1. The device itself works in whole levels up to its own maximum, so both directions
 * scale by max_brightness. These methods read the device's files afresh on each call and cache no
 * level, so a change made elsewhere shows at the next read.
 */
#include "Orbis/Backlight.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace orbis {

namespace {

std::optional<long> readLevel(const std::filesystem::path& file) {
    std::ifstream in(file);
    long value = 0;
    if (!(in >> value) || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Backlight> Backlight::find(const std::filesystem::path& classFolder) {
    std::error_code error;
    std::set<std::filesystem::path> devices;  // in name order, so the choice is stable
    for (const auto& entry : std::filesystem::directory_iterator(classFolder, error)) devices.insert(entry.path());
    for (const auto& device : devices) {
        Backlight candidate(device);
        // A missing, unreadable or zero maximum rules a device out, since the later division needs
        // a positive one.
        if (candidate.maximum().value_or(0) > 0 && readLevel(device / "brightness")) return candidate;
    }
    return std::nullopt;
}

std::optional<long> Backlight::maximum() const {
    return readLevel(device_ / "max_brightness");
}

std::optional<double> Backlight::brightness() const {
    const auto maximum = this->maximum();
    const auto level = readLevel(device_ / "brightness");
    if (!maximum || *maximum <= 0 || !level) return std::nullopt;
    return std::clamp(static_cast<double>(*level) / static_cast<double>(*maximum), 0.0, 1.0);
}

bool Backlight::setBrightness(double level) const {
    const auto maximum = this->maximum();
    if (!maximum || *maximum <= 0 || !std::isfinite(level)) return false;
    // With a maximum of 255, a level of 0.5 gives 127.5, which lround takes to 128.
    const long value = std::lround(std::clamp(level, 0.0, 1.0) * static_cast<double>(*maximum));
    std::ofstream out(device_ / "brightness");
    out << value;
    // Flushing makes the write happen now, so that its failure shows in the stream state returned
    // below.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace orbis
