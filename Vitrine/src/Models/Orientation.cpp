/*
 * Maps interface orientations, words and stored numbers to a set of orientation bits, and writes
 * such a set as readable text. Catalog values pass through decodeOrientations, which accepts a
 * single word, a list of words or the raw number. The two orientationMask overloads treat unknown
 * words differently: the single word gives nullopt, the list skips them.
 */
#include "Vitrine/Models/Orientation.hpp"

#include <cctype>

namespace vitrine {

OrientationMask OrientationMask::fromOrientation(InterfaceOrientation orientation) {
    switch (orientation) {
        case InterfaceOrientation::portrait:
            return portrait;
        case InterfaceOrientation::portraitUpsideDown:
            return portraitUpsideDown;
        case InterfaceOrientation::landscapeRight:
            return landscapeRight;
        case InterfaceOrientation::landscapeLeft:
            return landscapeLeft;
        case InterfaceOrientation::unknown:
            break;
    }
    // An unknown orientation restricts nothing, so it becomes the full set.
    return all;
}

std::string OrientationMask::description() const {
    if (raw_ == 0) return "None";
    // The named sets are tested before the parts are listed; otherwise a full mask would come out
    // as a list of its members.
    if (*this == allButUpsideDown) return "All But Upside Down";
    if (*this == all) return "All";
    std::string text;
    auto add = [&](const char* name) {
        if (!text.empty()) text += ',';
        text += name;
    };
    if (contains(portrait)) add("Portrait");
    if (contains(portraitUpsideDown)) add("Portrait Upside Down");
    // The combined landscape bits are tested first, so a mask with both sides reads "Landscape",
    // and a single side is named only when the other is absent.
    if (contains(landscape))
        add("Landscape");
    else if (contains(landscapeLeft))
        add("Landscape Left");
    else if (contains(landscapeRight))
        add("Landscape Right");
    return text;
}

std::string OrientationMask::debugDescription() const {
    return "RawValue: " + std::to_string(raw_) + ", Orientations: " + description();
}

OrientationMask OrientationMask::decode(bedrock::Decoder& decoder) {
    return OrientationMask(decoder.singleValueContainer().decode<std::uint64_t>());
}

void OrientationMask::encode(bedrock::Encoder& encoder) const {
    encoder.singleValueContainer().encode(raw_);
}

std::optional<OrientationMask> orientationMask(std::string_view word) {
    std::string lower(word);
    // std::tolower is undefined for negative values other than EOF, so the char is made unsigned
    // first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "portrait") return OrientationMask::portrait;
    if (lower == "portraitupsidedown") return OrientationMask::portraitUpsideDown;
    if (lower == "landscape") return OrientationMask::landscape;
    if (lower == "landscapeleft") return OrientationMask::landscapeLeft;
    if (lower == "landscaperight") return OrientationMask::landscapeRight;
    if (lower == "all") return OrientationMask::all;
    if (lower == "allbutupsidedown") return OrientationMask::allButUpsideDown;
    // "none" is a known word for the empty set, unlike nullopt for a word that is not known.
    if (lower == "none") return OrientationMask();
    return std::nullopt;
}

// The result is the union of the known words: "portrait" and "landscapeleft" give both bits. An
// empty list, or one with unknown words only, gives the empty mask.
OrientationMask orientationMask(const std::vector<std::string>& words) {
    OrientationMask mask;
    for (const std::string& word : words)
        if (auto named = orientationMask(word)) mask = mask.unioned(*named);
    return mask;
}

std::optional<OrientationMask> decodeOrientations(const bedrock::KeyedDecodingContainer& container,
                                                  std::string_view key) {
    // Only a decoding failure moves on to the next form. A string with an unknown word is already
    // an answer, nullopt, and the list and number are not tried. A failure of the last form
    // reaches the caller.
    try {
        return orientationMask(container.decode<std::string>(key));
    } catch (const bedrock::DecodingError&) {
    }
    try {
        return orientationMask(container.decode<std::vector<std::string>>(key));
    } catch (const bedrock::DecodingError&) {
    }
    return container.decode<OrientationMask>(key);
}

}  // namespace vitrine
