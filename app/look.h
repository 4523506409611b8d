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
inline constexpr Colour teal{0x00, 0x96, 0x88};
inline constexpr Colour orange{0xFF, 0x98, 0x00};
inline constexpr Colour lightGreen{0xC8, 0xE6, 0xC9};
inline constexpr Colour lightIndigo{0xC5, 0xCA, 0xE9};
inline constexpr Colour blueAccent{0x44, 0x8A, 0xFF};
inline constexpr Colour yellowAccent{0xFF, 0xFF, 0x00};
inline constexpr Colour purpleAccent{0xE0, 0x40, 0xFB};
inline constexpr Colour orangeAccent{0xFF, 0xAB, 0x40};
inline constexpr Colour lightBlueAccent{0x40, 0xC4, 0xFF};
inline constexpr Colour pinkAccent{0xFF, 0x40, 0x81};
}  // namespace colours

enum class Align { Start, Centre };

struct TextStyle {
    bool bold = false;
    std::optional<Colour> colour;  // none: the toolkit's default
    double size = 0;               // 0: the toolkit's default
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
    Colour labelColour = colours::white;
    int cornerRadius = 8;
};

// One letter of a word whose letters are coloured one by one.
struct ColouredLetter {
    std::string letter;  // UTF-8
    Colour colour;
};

}  // namespace look
