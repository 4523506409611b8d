#include "look.h"

#include <cstdio>

namespace look {

std::string Colour::hex() const {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", r, g, b);
    return buffer;
}

std::string StyledText::joined() const {
    std::string all;
    for (const auto& span : spans) all += span;
    return all;
}

}  // namespace look
