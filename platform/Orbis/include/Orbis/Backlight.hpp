#pragma once
// The display's backlight through the kernel's backlight class
// (/sys/class/backlight/<device>/brightness and max_brightness), as a level
// from 0 to 1. Machines without one (or without the right to write it)
// answer none and change nothing.

#include <filesystem>
#include <optional>

namespace orbis {

class Backlight {
public:
    // The first device below `classFolder` that has both files, or none.
    static std::optional<Backlight> find(const std::filesystem::path& classFolder = "/sys/class/backlight");

    std::optional<double> brightness() const;
    // Clamped to 0...1; false when the level could not be written.
    bool setBrightness(double level) const;
    const std::filesystem::path& device() const { return device_; }

private:
    explicit Backlight(std::filesystem::path device) : device_(std::move(device)) {}
    std::optional<long> maximum() const;

    std::filesystem::path device_;
};

}  // namespace orbis
