/*
 * Checks how file names pass between the bytes that open a file, the URIs and arguments that bring
 * them in, and the text that is shown. Names need not be valid UTF-8: paths must keep their exact
 * bytes, while shown text swaps the invalid ones for a replacement mark. Fixed tables give the
 * expected results, and odd_names::all() runs the same awkward names through display, URI decoding
 * and argument reading. The tests share no state, and the last compares two implementations with
 * each other.
 */
#include "gtk/file_names.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_toolkit.h"
#include "odd_names.h"
#include "temp_tree.h"

namespace {

using file_names::absolutePath;
using file_names::displayName;
using file_names::localPathOfUri;
using file_names::parseUriList;
using file_names::readArgument;

TEST(FileNames, EveryNameIsShownAsValidTextAndValidNamesAsTheyAre) {
    for (const auto& name : odd_names::all()) {
        // A single name goes in, not a path, so a "/" in the result could come only from the
        // conversion.
        const std::string shown = displayName(name.bytes);
        EXPECT_EQ(shown, name.shown) << name.what;
        // With an explicit length g_utf8_validate also rejects a NUL inside the text, which a
        // length of -1 would take as its end.
        EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr))
            << name.what;
        // The overlong form of "/" must not turn into a separator.
        EXPECT_EQ(shown.find('/'), std::string::npos) << name.what;
    }
    // In a whole path the separators and the valid Cyrillic stay; only the last byte changes.
    EXPECT_EQ(displayName("/srv/Отчёты/bad\xFF"), "/srv/Отчёты/bad" + odd_names::replacement);
}

TEST(FileNames, AReportKeepsItsTextAndLosesOnlyItsInvalidBytes) {
    // One mark per invalid byte: the adjacent FF and FE give two, and the newlines stay.
    EXPECT_EQ(
        file_names::displayText("File not found: /a/\xFF\xFEz\nnext ü\n"),
        "File not found: /a/" + odd_names::replacement + odd_names::replacement + "z\nnext ü\n");
    EXPECT_EQ(file_names::displayText("plain\n"), "plain\n");
}

// CRLF and a bare LF both end a line, and spaces around a URI are trimmed. The URIs stay
// undecoded, "%20" and the raw FF included. The payload with NULs is built with its length, 20,
// since a plain literal would stop at the first NUL.
TEST(FileNames, AUriListGivesItsUrisInOrderWithoutCommentsOrBlankLines) {
    EXPECT_EQ(parseUriList("# from a file manager\r\nfile:///a%20b\r\n  file:///c  \r\n\r\n"
                           "file:///raw\xFF\n"),
              (std::vector<std::string>{"file:///a%20b", "file:///c", "file:///raw\xFF"}));
    // Some programs end the payload with a NUL.
    EXPECT_EQ(parseUriList(std::string("file:///x\r\n\0garbage\0", 20)),
              std::vector<std::string>{"file:///x"});
    EXPECT_TRUE(parseUriList("").empty());
}

struct UriCase {
    std::string uri;
    // Empty when the URI must give no local path.
    std::optional<std::string> path;
};

TEST(FileNames, FileUrisOfThisMachineGiveTheirPathAsBytes) {
    const std::string host = g_get_host_name();
    // Escapes are decoded once: "100%25%20sure" becomes "100% sure". A NUL is refused both escaped
    // and raw; the raw case needs its length of 15 to keep the "b" after it.
    const std::vector<UriCase> cases = {
        {"file:///tmp/a%20b", "/tmp/a b"},
        {"file:///tmp/bad%FF.bin", "/tmp/bad\xFF.bin"},
        {"file:///tmp/%D0%9E%D1%82%D1%87%D1%91%D1%82.pdf", "/tmp/Отчёт.pdf"},
        {"file:///tmp/raw-é", "/tmp/raw-é"},  // unescaped, as some programs send them
        {"file:///tmp/100%25%20sure%20%231%3F.txt", "/tmp/100% sure #1?.txt"},
        {"file:///tmp/new%0Aline", "/tmp/new\nline"},
        {"FILE:///tmp/x", "/tmp/x"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file://" + host + "/tmp/x", "/tmp/x"},
        {"file:///tmp/./x", "/tmp/x"},
        {"file://elsewhere.example/tmp/x", std::nullopt},
        {"sftp://host/tmp/x", std::nullopt},
        {"https://example.org/x", std::nullopt},
        {"file:///tmp/a%2Fb", std::nullopt},  // an escaped "/" would change the folder
        {"file:///tmp/a%00b", std::nullopt},
        {std::string("file:///tmp/a\0b", 15), std::nullopt},
        {"file:relative", std::nullopt},
        {"/tmp/not-a-uri", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(localPathOfUri(c.uri), c.path) << c.uri;
    for (const auto& name : odd_names::all()) {
        // A round trip: the bytes escaped into a URI must come back unchanged.
        EXPECT_EQ(localPathOfUri(odd_names::uriOf("/tmp/" + name.bytes)), "/tmp/" + name.bytes)
            << name.what;
    }
}

struct ArgumentCase {
    std::string argument;
    std::optional<std::string> path;
    bool uri;
};

TEST(FileNames, ArgumentsArePathsFromTheWorkingFolderOrUris) {
    const std::vector<ArgumentCase> cases = {
        {"/abs/Отчёт.pdf", "/abs/Отчёт.pdf", false},
        {"rel/a\xFF", "/work/dir/rel/a\xFF", false},
        {"-leading-dash.txt", "/work/dir/-leading-dash.txt", false},
        {"./x", "/work/dir/x", false},
        {"a//b", "/work/dir/a/b", false},
        {"x/", "/work/dir/x/", false},  // still names a folder only
        {"x/.", "/work/dir/x/", false},
        {"file:///tmp/b%20c", "/tmp/b c", true},
        {"sftp://host/file", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // The working folder is passed in, so the results don't depend on where the tests run.
        const auto read = readArgument(c.argument, "/work/dir");
        EXPECT_EQ(read.path, c.path) << c.argument;
        EXPECT_EQ(read.uri, c.uri) << c.argument;
    }
}

TEST(FileNames, AParentStepGoesUpFromWhereALinkReallyLeads) {
    TempTree tree;
    // Makes one level only, so the tree must already hold "b".
    std::filesystem::create_directory(tree.path("b/sub"));
    std::filesystem::create_directory_symlink(tree.path("b/sub"), tree.path("down"));
    // "down/.." is b (where the link leads), not the tree's top: the kernel opens b/inner.
    EXPECT_EQ(absolutePath("down/../inner", tree.path()), tree.path("b/inner"));
    // Followed step by step: "down" leads to b/sub, the first ".." to b, the second to the tree's
    // top, then "a". Folding the text alone would end one folder above the tree.
    EXPECT_EQ(absolutePath(tree.path("down/../../a"), "/"), tree.path("a"));
    // A path ending in ".." names a folder, so the result ends in "/".
    EXPECT_EQ(absolutePath("b/..", tree.path()), tree.path() + "/");
    // The root is its own parent.
    EXPECT_EQ(absolutePath("/..", "/"), "/");
    // A folder that does not exist: nothing can be opened through it either.
    EXPECT_EQ(absolutePath("missing/../a", tree.path()), tree.path("missing/../a"));
}

// The screen logic's tests read and show names with a stand-in; it must agree with the desktop.
TEST(FileNames, TheTestsStandInAgreesWithTheDesktop) {
    const fake::FileNames standIn;
    const file_names::DesktopFileNames desktop;
    // Only agreement is checked here, so a mistake common to both sides would pass; the tables
    // above pin the actual results.
    for (const auto& name : odd_names::all()) {
        const std::string path = "/tmp/" + name.bytes;
        EXPECT_EQ(standIn.displayName(path), desktop.displayName(path)) << name.what;
        EXPECT_EQ(standIn.localPathOfUri(odd_names::uriOf(path)),
                  desktop.localPathOfUri(odd_names::uriOf(path)))
            << name.what;
        EXPECT_EQ(standIn.pathOfArgument(name.bytes, "/work"),
                  desktop.pathOfArgument(name.bytes, "/work"))
            << name.what;
    }
    // Covers refusals (another scheme, another host, an escaped "/") as well as accepted forms,
    // since both sides must also refuse alike.
    for (const std::string uri : {"sftp://host/x", "file://elsewhere.example/x", "file:///a%2Fb",
                                  "file://localhost/x%20y", "FILE:///x"}) {
        EXPECT_EQ(standIn.localPathOfUri(uri), desktop.localPathOfUri(uri)) << uri;
        EXPECT_EQ(standIn.pathOfArgument(uri, "/work"), desktop.pathOfArgument(uri, "/work"))
            << uri;
    }
    EXPECT_EQ(standIn.displayText("report \xFF\xFE\n"), desktop.displayText("report \xFF\xFE\n"));
}

}  // namespace
