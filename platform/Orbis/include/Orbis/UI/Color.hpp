/*
 * Carries a colour by value as four doubles, with factories and named colours usable in constant
 * expressions. Each is built by listing red, green, blue and alpha in field order, so reordering
 * the fields would silently change the colours. Some role names forward to another colour and
 * follow it when it changes. Nothing here clamps a component to its range.
 */
#pragma once
// An sRGB colour with alpha, components from 0 to 1 in double precision.
// The named colours are the platform's standard ones in their light
// appearance; there is no dynamic (dark mode) variant.

namespace orbis::ui {

struct Color {
    // With these defaults Color{} is opaque black and equals black().
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // The grey level must stay without a default, or the call white() would be ambiguous with the
    // overload below.
    static constexpr Color white(double w, double a = 1) { return {w, w, w, a}; }
    // Replaces the alpha rather than multiplying it: secondaryLabel().withAlpha(0.5) has alpha
    // 0.5, not 0.3.
    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }

    // Black at zero alpha, so it does not compare equal to white().withAlpha(0), though both are
    // fully transparent.
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
    // The 1.0 forces floating-point division; 1 / 3 in integers would give 0.
    static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr Color yellow() { return {1, 1, 0, 1}; }
    static constexpr Color orange() { return {1, 0.5, 0, 1}; }

    static constexpr Color systemRed() { return {1, 59.0 / 255, 48.0 / 255, 1}; }
    static constexpr Color systemGreen() { return {52.0 / 255, 199.0 / 255, 89.0 / 255, 1}; }
    static constexpr Color systemBlue() { return {0, 122.0 / 255, 1, 1}; }
    static constexpr Color systemYellow() { return {1, 204.0 / 255, 0, 1}; }
    static constexpr Color systemOrange() { return {1, 149.0 / 255, 0, 1}; }
    static constexpr Color systemGray() { return {142.0 / 255, 142.0 / 255, 147.0 / 255, 1}; }

    static constexpr Color label() { return black(); }
    static constexpr Color secondaryLabel() { return {60.0 / 255, 60.0 / 255, 67.0 / 255, 0.6}; }
    static constexpr Color placeholderText() { return {60.0 / 255, 60.0 / 255, 67.0 / 255, 0.3}; }
    static constexpr Color separator() { return {60.0 / 255, 60.0 / 255, 67.0 / 255, 0.29}; }
    static constexpr Color systemBackground() { return white(); }
    static constexpr Color groupTableViewBackground() { return {242.0 / 255, 242.0 / 255, 247.0 / 255, 1}; }
    static constexpr Color systemGroupedBackground() { return groupTableViewBackground(); }
    static constexpr Color secondarySystemGroupedBackground() { return white(); }
    // The tint of controls that set none of their own.
    static constexpr Color defaultTint() { return systemBlue(); }

    // Compares all four doubles exactly, with no tolerance: white(0.33) is not equal to
    // darkGray().
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace orbis::ui
