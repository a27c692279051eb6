#pragma once
// What text fields and text views share: keyboard settings and the range of
// an edit (offsets in UTF-8 code units of the current text).

#include <cstddef>

namespace orbis::ui {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

enum class KeyboardType {
    standard,
    asciiCapable,
    numbersAndPunctuation,
    url,
    numberPad,
    phonePad,
    emailAddress,
    decimalPad
};
enum class ReturnKeyType { standard, go, join, next, route, search, send, done, continueKey };
enum class AutocapitalizationType { none, words, sentences, allCharacters };
enum class AutocorrectionType { standard, no, yes };

}  // namespace orbis::ui
