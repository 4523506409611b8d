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

// Each character that reorders the text around it, in a name of the script it serves or in one
// that it disguises; the window escapes them as well. Their neighbours in Unicode stay.
TEST(ShownName, EscapesEveryBidirectionalControl) {
    struct Row {
        const char* what;
        std::string name;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"U+061C Arabic letter mark", "تقرير\u061c_2026.pdf", "تقرير\\xd8\\x9c_2026.pdf"},
        {"U+200E left-to-right mark", "דוח\u200e(1).txt", "דוח\\xe2\\x80\\x8e(1).txt"},
        {"U+200F right-to-left mark", "photo\u200f.jpg", "photo\\xe2\\x80\\x8f.jpg"},
        {"U+202A left-to-right embedding", "\u202aقائمة.csv", "\\xe2\\x80\\xaaقائمة.csv"},
        {"U+202B right-to-left embedding", "\u202bרשימה.csv", "\\xe2\\x80\\xabרשימה.csv"},
        {"U+202C pop directional formatting", "a\u202bא\u202c.txt",
         "a\\xe2\\x80\\xabא\\xe2\\x80\\xac.txt"},
        {"U+202D left-to-right override", "\u202dשלום.txt", "\\xe2\\x80\\xadשלום.txt"},
        {"U+202E right-to-left override", "invoice_\u202efdp.exe",
         "invoice_\\xe2\\x80\\xaefdp.exe"},
        {"U+2066 left-to-right isolate", "\u2066notes\u2069.md",
         "\\xe2\\x81\\xa6notes\\xe2\\x81\\xa9.md"},
        {"U+2067 right-to-left isolate", "\u2067ملف\u2069.txt",
         "\\xe2\\x81\\xa7ملف\\xe2\\x81\\xa9.txt"},
        {"U+2068 first strong isolate", "\u2068x\u2069", "\\xe2\\x81\\xa8x\\xe2\\x81\\xa9"},
        {"all in a row", "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069",
         "\\xd8\\x9c\\xe2\\x80\\x8e\\xe2\\x80\\x8f"
         "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x80\\xae"
         "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
        // An Arabic semicolon, a zero-width joiner (inside an emoji and alone), a hyphen, the
        // narrow no-break space, the word joiner, and U+2065 and U+206A.
        {"neighbours stay",
         "\u061b \U0001F469\u200d\U0001F4BB \u200d\u2010\u202f\u2060\u2065\u206a",
         "\u061b \U0001F469\u200d\U0001F4BB \u200d\u2010\u202f\u2060\u2065\u206a"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(shownName(row.name), row.shown) << row.what;
        EXPECT_EQ(shownName(row.name, IllFormedBytes::keep), row.shown) << row.what;
    }
    // Beside bytes that are no UTF-8, which only the window keeps.
    EXPECT_EQ(shownName("\xff\u202e\xfe"), "\\xff\\xe2\\x80\\xae\\xfe");
    EXPECT_EQ(shownName("\xff\u202e\xfe", IllFormedBytes::keep), "\xff\\xe2\\x80\\xae\xfe");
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
