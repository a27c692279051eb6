#pragma once
// Interface orientations and their masks as the catalog and the screensaver
// use them. The mask's bits are the platform's (portrait 2, upside down 4,
// landscape right 8, landscape left 16); it is coded as one unsigned integer,
// and the catalog may also name orientations by word:
//
//   "portrait" 2, "portraitUpsideDown" 4, "landscape" 24, "landscapeLeft" 16,
//   "landscapeRight" 8, "all" 30, "allButUpsideDown" 26, "none" 0
//
// (any letter case). decodeOrientations reads a word, a list of words or the
// number for one key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "Orbis/UI/Device.hpp"

namespace vitrine {

using InterfaceOrientation = orbis::ui::InterfaceOrientation;

// Left before right.
inline constexpr std::array<InterfaceOrientation, 5> allInterfaceOrientations{
    InterfaceOrientation::unknown, InterfaceOrientation::portrait, InterfaceOrientation::portraitUpsideDown,
    InterfaceOrientation::landscapeLeft, InterfaceOrientation::landscapeRight};

class OrientationMask {
public:
    using Raw = std::uint64_t;

    constexpr OrientationMask() = default;
    constexpr explicit OrientationMask(Raw raw) : raw_(raw) {}

    static const OrientationMask portrait;
    static const OrientationMask portraitUpsideDown;
    static const OrientationMask landscapeRight;
    static const OrientationMask landscapeLeft;
    static const OrientationMask landscape;
    static const OrientationMask allButUpsideDown;
    static const OrientationMask all;

    // The mask of one orientation; unknown gives all four.
    static OrientationMask fromOrientation(InterfaceOrientation orientation);
    static OrientationMask fromInterfaceOrientationMask(orbis::ui::InterfaceOrientationMask mask) {
        return OrientationMask(mask.rawValue());
    }
    orbis::ui::InterfaceOrientationMask interfaceOrientationMask() const {
        return orbis::ui::InterfaceOrientationMask::fromRaw(static_cast<unsigned>(raw_));
    }

    constexpr Raw rawValue() const { return raw_; }
    constexpr bool isEmpty() const { return raw_ == 0; }
    // Every bit of `other` is set here (the empty mask is contained in any).
    constexpr bool contains(OrientationMask other) const { return (raw_ & other.raw_) == other.raw_; }
    constexpr OrientationMask unioned(OrientationMask other) const { return OrientationMask(raw_ | other.raw_); }

    // "None", "All", "All But Upside Down", else the orientations joined by
    // "," (e.g. "Portrait,Landscape Left").
    std::string description() const;
    // "RawValue: 24, Orientations: Landscape"
    std::string debugDescription() const;

    // One unsigned integer, the raw bits unchanged.
    static OrientationMask decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend constexpr bool operator==(OrientationMask, OrientationMask) = default;

private:
    Raw raw_ = 0;
};

inline constexpr OrientationMask OrientationMask::portrait{2};
inline constexpr OrientationMask OrientationMask::portraitUpsideDown{4};
inline constexpr OrientationMask OrientationMask::landscapeRight{8};
inline constexpr OrientationMask OrientationMask::landscapeLeft{16};
inline constexpr OrientationMask OrientationMask::landscape{24};
inline constexpr OrientationMask OrientationMask::allButUpsideDown{26};
inline constexpr OrientationMask OrientationMask::all{30};

// The mask a word names; none for a word not in the table.
std::optional<OrientationMask> orientationMask(std::string_view word);
// The union of the words' masks; unknown words are skipped.
OrientationMask orientationMask(const std::vector<std::string>& words);

// A word (none when unknown), else a list of words, else the number; throws
// the number reading's error when all three fail (so a missing key is
// keyNotFound).
std::optional<OrientationMask> decodeOrientations(const bedrock::KeyedDecodingContainer& container,
                                                  std::string_view key);

}  // namespace vitrine
