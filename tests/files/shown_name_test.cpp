// Names in the report and on the progress line: shown, never obeyed.
#include <pelvar/shown_name.h>

#include <gtest/gtest.h>

#include <pelvar/file_batch.h>
#include <pelvar/messages.h>
#include "support.h"

namespace files_test {
namespace {

using pelvar::IllFormedBytes;
using pelvar::shownName;

struct Case {
    const char* what;
    std::string bytes;
    std::string escaped;  // every byte that is no text escaped as well
    std::string kept;     // bytes that are no UTF-8 kept for the window
};

// A name that holds a line feed and then what a report line of the core says.
std::string forgedLine() {
    std::string line = pelvar::messages::reportLine({pelvar::FileOutcome::encrypted, "in/X", "X"});
    line.pop_back();
    return "nl\n" + line;
}

const std::vector<Case>& cases() {
    static const std::string forged = forgedLine();
    static const std::vector<Case> all = {
        {"plain Latin", "report.pdf", "report.pdf", "report.pdf"},
        {"scripts", "Отчёт 写真 تقرير דוח 😀.txt", "Отчёт 写真 تقرير דוח 😀.txt",
         "Отчёт 写真 تقرير דוח 😀.txt"},
        {"line feed forging a line", forged, "nl\\n" + forged.substr(3),
         "nl\\n" + forged.substr(3)},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc", "a\\rb\\tc"},
        {"terminal title", "t\x1b]2;PWNED\x07", "t\\x1b]2;PWNED\\x07", "t\\x1b]2;PWNED\\x07"},
        {"other C0 and DEL", std::string("\x01\x0b\x0c\x1f\x7f", 5), "\\x01\\x0b\\x0c\\x1f\\x7f",
         "\\x01\\x0b\\x0c\\x1f\\x7f"},
        {"NUL", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"C1: CSI and NEL",
         "\xc2\x9b"
         "31m\xc2\x85",
         "\\xc2\\x9b31m\\xc2\\x85", "\\xc2\\x9b31m\\xc2\\x85"},
        {"line and paragraph separators", "a\u2028b\u2029", "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9",
         "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9"},
        {"no-break space and U+00A0 onwards stay", "a\u00a0b\u00ff", "a\u00a0b\u00ff",
         "a\u00a0b\u00ff"},
        {"bytes that are no UTF-8", "bad\xff\xfe", "bad\\xff\\xfe", "bad\xff\xfe"},
        {"overlong and cut sequences", "\xc0\xaf \xe2\x82", "\\xc0\\xaf \\xe2\\x82",
         "\xc0\xaf \xe2\x82"},
        {"a backslash", "back\\slash\\n", "back\\\\slash\\\\n", "back\\\\slash\\\\n"},
    };
    return all;
}

TEST(ShownName, EscapesWhatATerminalWouldObey) {
    for (const Case& c : cases()) {
        EXPECT_EQ(shownName(c.bytes), c.escaped) << c.what;
        EXPECT_EQ(shownName(c.bytes, IllFormedBytes::keep), c.kept) << c.what;
        // Nothing but printable text is left.
        for (const char ch : shownName(c.bytes)) {
            const auto b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b >= 0x20 && b != 0x7f) << c.what;
        }
    }
}

TEST(ShownName, IsCutBetweenCharactersAndEscapesOnly) {
    const std::string shown = shownName("ü\x1bx\\€\xff😀");  // ü \x1b x \\ € \xff 😀
    const std::vector<std::size_t> ends = {0, 2, 6, 7, 9, 12, 16, 20};
    for (std::size_t limit = 0; limit <= shown.size() + 2; ++limit) {
        std::size_t expected = 0;
        for (const std::size_t end : ends) {
            if (end <= limit) expected = end;
        }
        EXPECT_EQ(pelvar::shownNameCut(shown, limit), expected) << limit;
    }
}

TEST(ShownName, EveryReportLineStaysOneLine) {
    for (const Case& c : cases()) {
        for (const pelvar::FileOutcome outcome : everyFileOutcome()) {
            const pelvar::FileReport file{outcome, "in/" + c.bytes, "out/" + c.bytes};
            const std::string line = pelvar::messages::reportLine(file);
            if (line.empty()) continue;
            EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what << ": " << line;
            EXPECT_NE(line.find(c.escaped), std::string::npos) << c.what << ": " << line;
        }
    }
}

}  // namespace
}  // namespace files_test
