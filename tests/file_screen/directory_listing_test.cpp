/*
 * Checks directory listing against real entries in a temporary tree, and name order and path
 * splitting against tables of strings. The listing tests get their tree from the fixture, load a
 * listing and reduce it to rows or names that compare in one step. Failure arrives as a value that
 * tests false, so a listing is asserted before it is read.
 */
#include "directory_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "temp_tree.h"

namespace {

using Row = std::pair<std::string, EntryKind>;

// Each name is copied into an owned string, so the rows outlive the listing they came from.
std::vector<Row> rows(const std::vector<DirEntry>& entries) {
    std::vector<Row> out;
    for (const auto& e : entries) out.emplace_back(std::string(e.name()), e.kind);
    return out;
}

constexpr auto kDir = EntryKind::directory;
constexpr auto kFile = EntryKind::file;
constexpr auto kOther = EntryKind::other;

class ListingTest : public ::testing::Test {
protected:
    TempTree tree;
};

TEST_F(ListingTest, ShowsEveryEntryWithItsKindInCodeUnitOrderWhenHiddenAreShown) {
    const auto listing = loadListing(tree.path(), true);
    ASSERT_TRUE(listing);
    // Code unit order puts the dot (0x2E) before upper case and upper case before lower case.
    // Links count as what they lead to: "to_dir" is a directory, "to_file" a file, and "dangling",
    // which leads nowhere, is neither.
    const std::vector<Row> expected = {
        {".hdir", kDir},  {".hidden", kFile}, {"B", kFile},     {"C", kFile},
        {"a", kFile},     {"b", kDir},        {"c", kFile},     {"dangling", kOther},
        {"locked", kDir}, {"pipe", kOther},   {"to_dir", kDir}, {"to_file", kFile},
    };
    EXPECT_EQ(rows(*listing), expected);
}

TEST_F(ListingTest, LeavesOutNamesBeginningWithADotWhenHiddenAreNotShown) {
    const auto listing = loadListing(tree.path(), false);
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    for (const auto& [name, kind] : rows(*listing)) names.push_back(name);
    const std::vector<std::string> expected = {"B",        "C",      "a",    "b",      "c",
                                               "dangling", "locked", "pipe", "to_dir", "to_file"};
    EXPECT_EQ(names, expected);
}

TEST_F(ListingTest, PathIsTheDirectoryWithOneSeparatorAndTheName) {
    for (const std::string& dir : {tree.path("b"), tree.path("b") + "/"}) {
        const auto listing = listDirectory(dir);
        ASSERT_TRUE(listing) << dir;
        ASSERT_EQ(listing->size(), 1u);
        EXPECT_EQ((*listing)[0].path, tree.path("b/inner"));
        EXPECT_EQ((*listing)[0].name(), "inner");
    }
    // The root already ends in its separator, so an entry's path must be "/name" and not "//name".
    const auto root = listDirectory("/");
    ASSERT_TRUE(root);
    for (const auto& e : *root) EXPECT_EQ(e.path, std::string("/").append(e.name()));
}

TEST_F(ListingTest, FailsAsAValueForWhatCannotBeListed) {
    EXPECT_FALSE(listDirectory(tree.path("missing")));
    EXPECT_FALSE(listDirectory(tree.path("a")));         // a file
    EXPECT_FALSE(listDirectory(tree.path("dangling")));  // a link to nothing
    EXPECT_TRUE(listDirectory(tree.path("to_dir")));     // a link to a directory is listed
}

TEST_F(ListingTest, FailsForADirectoryWithoutReadPermission) {
    // Starts as true, so the final check passes only if the listing was really tried and failed.
    bool listed = true;
    const bool ran =
        runWithoutDacOverride([&] { listed = listDirectory(tree.path("locked")).has_value(); });
    if (!ran) GTEST_SKIP() << "cannot drop the capabilities that bypass permission bits";
    EXPECT_FALSE(listed);
}

struct OrderCase {
    std::string a, b;
    bool aFirst;
};

class NameOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NameOrderTest, ComparesUtf16CodeUnits) {
    const auto& c = GetParam();
    EXPECT_EQ(nameLess(c.a, c.b), c.aFirst) << c.a << " vs " << c.b;
    // Equal names must give false in both directions, as a strict order requires, so the reversed
    // comparison is left to pairs that differ.
    if (c.a != c.b) {
        EXPECT_EQ(nameLess(c.b, c.a), !c.aFirst) << c.b << " vs " << c.a;
    }
}

// U+1F600 is D83D DE00 in UTF-16. D83D is above D7FF but below E000, which decides three of the
// rows; against U+1F601 the first units tie and DE00 < DE01 decides.
INSTANTIATE_TEST_SUITE_P(
    Table, NameOrderTest,
    ::testing::Values(OrderCase{"B", "a", true},  // upper case before lower case
                      OrderCase{"Z", "a", true}, OrderCase{"a", "b", true},
                      OrderCase{"file10", "file9", true},  // no natural numbers
                      OrderCase{"ab", "abc", true},        // a prefix first
                      OrderCase{"same", "same", false}, OrderCase{".x", "A", true},
                      OrderCase{"\u00e9", "z", false},  // beyond ASCII after ASCII
                      OrderCase{"\u00e9", "\u4e2d", true},
                      // Beyond U+FFFF is a surrogate pair (D800..DBFF) in UTF-16: before
                      // U+E000..U+FFFF although its UTF-8 bytes are larger.
                      OrderCase{"\U0001F600", "\uE000", true},
                      OrderCase{"\U0001F600", "\uFF21", true},
                      OrderCase{"\U0001F600", "\uD7FF", false},
                      OrderCase{"\U0001F600", "\U0001F601", true}));

struct ParentCase {
    std::string path, parent;
};

class ParentTest : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentTest, RemovesTheLastComponent) {
    EXPECT_EQ(parentDirectory(GetParam().path), GetParam().parent) << GetParam().path;
}

// Trailing and doubled separators are dropped along with the component: "/srv///" gives "/" and
// "/a//b" gives "/a". The root is its own parent, and a bare name has an empty one.
INSTANTIATE_TEST_SUITE_P(
    Table, ParentTest,
    ::testing::Values(ParentCase{"/srv/data", "/srv"}, ParentCase{"/srv/data/", "/srv"},
                      ParentCase{"/srv", "/"}, ParentCase{"/srv///", "/"}, ParentCase{"/", "/"},
                      ParentCase{"//", "/"}, ParentCase{"/a//b", "/a"},
                      ParentCase{"/a b/c.d/e", "/a b/c.d"}, ParentCase{"name", ""}));

// A trailing separator does not count as the last one: "/x/y/" gives "y", not an empty name.
TEST(LastComponentTest, IsWhatFollowsTheLastSeparator) {
    EXPECT_EQ(lastComponent("/x/y/a.txt"), "a.txt");
    EXPECT_EQ(lastComponent("/x/y/"), "y");
    EXPECT_EQ(lastComponent("a.txt"), "a.txt");
    EXPECT_EQ(lastComponent("/a.txt"), "a.txt");
}

}  // namespace
