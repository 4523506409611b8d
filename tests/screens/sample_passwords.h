#pragma once

#include <string>

// Passwords the screens' tests type into the password fields.
namespace sample_passwords {

// The shortest password the screens accept: 16 letters.
inline const std::string pw16 = "abcdefghijklmnop";

// `count` emoji in UTF-8; each is two code units, as the length checks count them.
inline std::string emoji(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xF0\x9F\x98\x8A";
    return text;
}

}  // namespace sample_passwords
