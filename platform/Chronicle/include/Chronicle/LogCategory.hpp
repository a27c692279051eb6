#pragma once
// A named area inside a module ("network", "playback"); an entry may carry one.

#include <string>

namespace chronicle {

struct LogCategory {
    std::string name;

    friend bool operator==(const LogCategory&, const LogCategory&) = default;
};

}  // namespace chronicle
