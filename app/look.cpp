/*
 * Does the arithmetic behind the look values: CSS hex text, and contrast worked out from relative
 * luminance. readableOn() picks a label colour by comparing two contrastRatio() results.
 */
#include "look.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace look {

std::string Colour::hex() const {
    // Seven characters and the ending NUL.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", r, g, b);
    return buffer;
}

namespace {

// Relative luminance of an sRGB colour.
double luminance(Colour c) {
    auto linear = [](std::uint8_t channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

}  // namespace

double contrastRatio(Colour a, Colour b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Colour readableOn(Colour background) {
    // For colours::green, luminance is about 0.33: black gives 7.6 and white 2.8, so black is
    // chosen. A tie also goes to black.
    return contrastRatio(colours::black, background) >= contrastRatio(colours::white, background)
               ? colours::black
               : colours::white;
}

std::string StyledText::joined() const {
    std::string all;
    for (const auto& span : spans) all += span;
    return all;
}

}  // namespace look
