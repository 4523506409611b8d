#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the screens want things to look, as plain values that the views turn into widgets: colours,
// styled texts, text bands and button faces. Sizes are in logical pixels.
namespace look {

// An opaque RGB colour.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
    // "#rrggbb"
    std::string hex() const;
};

namespace colours {
inline constexpr Colour white{0xFF, 0xFF, 0xFF};
inline constexpr Colour black{0x00, 0x00, 0x00};
inline constexpr Colour grey{0x9E, 0x9E, 0x9E};
inline constexpr Colour green{0x4C, 0xAF, 0x50};
inline constexpr Colour red{0xF4, 0x43, 0x36};
inline constexpr Colour blue{0x21, 0x96, 0xF3};
inline constexpr Colour deepPurple{0x67, 0x3A, 0xB7};
inline constexpr Colour indigo{0x3F, 0x51, 0xB5};
// Teal dark enough for white label text (the lighter teal 0x009688 falls short).
inline constexpr Colour teal{0x00, 0x79, 0x6B};
inline constexpr Colour orange{0xFF, 0x98, 0x00};
// Darker shades of orange, red and blue that white text stays readable on (contrast at least
// 4.5:1): the "How to use" and "About, Important!" entries, and selected text.
inline constexpr Colour deepOrange{0xBF, 0x36, 0x0C};
inline constexpr Colour darkRed{0xC6, 0x28, 0x28};
inline constexpr Colour darkBlue{0x15, 0x65, 0xC0};
inline constexpr Colour lightGreen{0xC8, 0xE6, 0xC9};
inline constexpr Colour lightIndigo{0xC5, 0xCA, 0xE9};
inline constexpr Colour blueAccent{0x44, 0x8A, 0xFF};
inline constexpr Colour yellowAccent{0xFF, 0xFF, 0x00};
inline constexpr Colour purpleAccent{0xE0, 0x40, 0xFB};
inline constexpr Colour orangeAccent{0xFF, 0xAB, 0x40};
inline constexpr Colour lightBlueAccent{0x40, 0xC4, 0xFF};
inline constexpr Colour pinkAccent{0xFF, 0x40, 0x81};
}  // namespace colours

// The contrast ratio between two colours, from 1 (none) to 21 (black on white), as the Web
// Content Accessibility Guidelines define it; 4.5 is the least that body text needs.
double contrastRatio(Colour a, Colour b);
// Black or white, whichever reads better on `background`.
Colour readableOn(Colour background);

enum class Align { Start, Centre };

struct TextStyle {
    bool bold = false;
    std::optional<Colour> colour = std::nullopt;  // none: the toolkit's default
    // Behind the text; none: whatever it stands on. A text whose colour is fixed gets a fixed
    // background too, or it turns unreadable on a theme's background of about the same lightness.
    std::optional<Colour> background = std::nullopt;
    double size = 0;  // 0: the toolkit's default
    Align align = Align::Start;
    bool operator==(const TextStyle&) const = default;
};

// A text made of spans that all share one style.
struct StyledText {
    std::vector<std::string> spans;
    TextStyle style;
    std::string joined() const;
};

// A styled text on a coloured band as wide as the space it is given.
struct TextBand {
    StyledText text;
    Colour background;
    int margin = 0;
};

struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Margins&) const = default;
};

// A rounded rectangle (radius 8) with one line of label text; the face does nothing by itself.
struct ButtonFace {
    std::string label;
    Colour fill;
    Margins margin;
    int padding = 0;       // space around the label
    double labelSize = 0;  // 0: the toolkit's default
    // The screens' faces take black or white, whichever reads better on the fill (readableOn).
    Colour labelColour = colours::white;
    int cornerRadius = 8;
    // What screen readers call the button when the label alone does not say it all; empty: the
    // label.
    std::string name = {};
    const std::string& accessibleName() const { return name.empty() ? label : name; }
};

// One letter of a word whose letters are coloured one by one.
struct ColouredLetter {
    std::string letter;  // UTF-8
    Colour colour;
};

}  // namespace look
