// Sprite atlas lines and help pages read from game-data text.
#include "data/data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// One row of the lines table: the text handed to atlas_parse, how many rows it must accept, and
// the first accepted row.
struct AtlasCase {
    const char *name;
    const char *text;
    int count;
    // Left zeroed in the cases that expect no rows, because it is never compared there.
    SpriteRow first;  // checked when count > 0
};

TEST(AtlasParse, LinesTable) {
    const AtlasCase cases[] = {
        {"sheet 21 dropped without taking an id", "3 10 20 30 40 512\n21 0 0 8 8 64\n2 0 0 8 8 64\n", 2,
         {3, 10, 20, 30, 40, 512}},
        {"reference width 0 dropped", "3 10 20 30 40 0\n2 1 2 3 4 64\n", 1, {2, 1, 2, 3, 4, 64}},
        {"five numbers skipped", "3 10 20 30 40\n2 1 2 3 4 64\n", 1, {2, 1, 2, 3, 4, 64}},
        {"hash line skipped", "# 2 1 2 3 4 64\n2 1 2 3 4 64\n", 1, {2, 1, 2, 3, 4, 64}},
        {"trailing words accepted", "2 1 2 3 4 64 logo letter\n", 1, {2, 1, 2, 3, 4, 64}},
        {"blanks, tabs, signs and CRLF", " \t4 -5 +6 7 8 128\r\n", 1, {4, -5, 6, 7, 8, 128}},
        {"carriage return ends the numbers", "2 1 2\r 3 4 64\n", 0, {}},
        {"complete last line without newline", "2 1 2 3 4 64", 1, {2, 1, 2, 3, 4, 64}},
        {"incomplete last line ends the text", "2 1 2 3 4 64\n2 1 2", 1, {2, 1, 2, 3, 4, 64}},
        {"negative sheet dropped", "-1 0 0 8 8 64\n", 0, {}},
        {"empty text", "", 0, {}},
    };
    for (const AtlasCase &c : cases) {
        SpriteAtlas a;
        // atlas_parse returns 1 even when it accepts nothing, as the empty-text case shows, so the
        // return value alone does not mean rows exist.
        ASSERT_EQ(atlas_parse(c.text, strlen(c.text), &a), 1) << c.name;
        EXPECT_EQ(a.count, c.count) << c.name;
        // Both counts are checked so that a parse accepting fewer rows than expected reports the
        // count mismatch instead of reading rows[0].
        if (c.count > 0 && a.count > 0) {
            const SpriteRow &r = a.rows[0];
            EXPECT_EQ(r.sheet, c.first.sheet) << c.name;
            EXPECT_EQ(r.x, c.first.x) << c.name;
            EXPECT_EQ(r.y, c.first.y) << c.name;
            EXPECT_EQ(r.w, c.first.w) << c.name;
            EXPECT_EQ(r.h, c.first.h) << c.name;
            EXPECT_EQ(r.ref_w, c.first.ref_w) << c.name;
        }
        // rows is freed in every case, including when no row was accepted; free takes a null
        // pointer.
        free(a.rows);
    }
}

// The dropped sheet-21 line leaves no gap, so the third line of text lands at index 1.
TEST(AtlasParse, SecondRowIdFollowsAcceptedRowsOnly) {
    const char *text = "3 10 20 30 40 512\n21 0 0 8 8 64\n2 0 0 8 8 64\n";
    SpriteAtlas a;
    ASSERT_EQ(atlas_parse(text, strlen(text), &a), 1);
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.rows[1].sheet, 2);
    EXPECT_EQ(a.rows[1].w, 8);
    free(a.rows);
}

// A thousand rows make the table grow. The length passed leaves off the final '5', so the last
// line reads "2 7 7 7 7 9" and its ref_w is 9.
TEST(AtlasParse, GrowsPastTheFirstTableAndReadsNoFurtherThanTheText) {
    std::string text;
    for (int i = 0; i < 1000; i++) text += "2 " + std::to_string(i) + " 0 8 8 64\n";
    // The text is handed over without a terminating zero after its last digit.
    text += "2 7 7 7 7 95";
    SpriteAtlas a;
    ASSERT_EQ(atlas_parse(text.data(), text.size() - 1, &a), 1);
    ASSERT_EQ(a.count, 1001);
    EXPECT_EQ(a.rows[999].x, 999);
    EXPECT_EQ(a.rows[1000].ref_w, 9);  // the byte after the given length is never read
    free(a.rows);
}

// ---------------------------------------------------------------- help pages

static std::string rules_block(int lines_after) {
    // A block begins at the "game rules" line, after unrelated lines, and is followed by
    // lines_after numbered lines.
    std::string s = "Intro\nSomething\ngame rules\n";
    for (int i = 0; i < lines_after; i++) s += "line " + std::to_string(i) + "\n";
    return s;
}

// A block needs its own line plus 17 more, so 16 leaves every page at its default title, body and
// picture.
TEST(HelpParse, DefaultsWithoutAFullBlock) {
    HelpPage pages[HELP_PAGE_COUNT];
    std::string sixteen = rules_block(16);
    help_parse(sixteen.data(), sixteen.size(), pages);
    for (int i = 0; i < HELP_PAGE_COUNT; i++) {
        EXPECT_STREQ(pages[i].title, "HELP");
        EXPECT_STREQ(pages[i].body, "");
    }
    const int pictures[HELP_PAGE_COUNT] = {18, 19, 106, 105, 107, 115, 116, 117, 0};
    for (int i = 0; i < HELP_PAGE_COUNT; i++) EXPECT_EQ(pages[i].picture, pictures[i]);
    help_parse("", 0, pages);
    EXPECT_STREQ(pages[0].title, "HELP");
    help_parse("no rules here\n", 14, pages);
    EXPECT_STREQ(pages[8].title, "HELP");
}

TEST(HelpParse, SeventeenLinesFillAllPages) {
    HelpPage pages[HELP_PAGE_COUNT];
    std::string s = rules_block(17);
    help_parse(s.data(), s.size(), pages);
    EXPECT_STREQ(pages[0].title, "GAME RULES");  // the block's own line, upper-cased
    EXPECT_STREQ(pages[0].body, "line 0");
    EXPECT_STREQ(pages[1].title, "LINE 1");
    EXPECT_STREQ(pages[8].title, "LINE 15");
    EXPECT_STREQ(pages[8].body, "line 16");
    EXPECT_EQ(pages[2].picture, 106);  // pictures are not part of the text
}

// The second, upper-case header with CRLF starts a block that replaces the first. A literal
// backslash-n becomes a newline and trailing blanks are cut. The 60 x's and 300 y's are cut to
// HELP_TITLE_MAX and HELP_BODY_MAX, and the 13 tail lines fill pages 2 to 8.
TEST(HelpParse, LaterBlockWinsAndTextRules) {
    std::string s = rules_block(17) + "GAME RULES\r\n";
    s += "word   \\nmore words  \r\n";
    s += std::string(60, 'x') + "\n";
    s += std::string(300, 'y') + "\n";
    s += "a\\n\\nb\n";
    for (int i = 0; i < 13; i++) s += "tail\n";
    HelpPage pages[HELP_PAGE_COUNT];
    help_parse(s.data(), s.size(), pages);
    EXPECT_STREQ(pages[0].title, "GAME RULES");
    EXPECT_STREQ(pages[0].body, "word\nmore words");
    EXPECT_EQ(strlen(pages[1].title), (size_t)HELP_TITLE_MAX);
    EXPECT_EQ(strlen(pages[1].body), (size_t)HELP_BODY_MAX);
    EXPECT_STREQ(pages[2].body, "tail");
    EXPECT_STREQ(pages[1].body + HELP_BODY_MAX - 1, "y");
}

// Two literal breaks in a row give two newlines. The mixed-case "Game Rules" header also starts a
// block.
TEST(HelpParse, DoubleBreakKeepsBothBreaks) {
    std::string s = "Game Rules\na\\n\\nb\n";
    for (int i = 0; i < 16; i++) s += "t\n";
    HelpPage pages[HELP_PAGE_COUNT];
    help_parse(s.data(), s.size(), pages);
    EXPECT_STREQ(pages[0].body, "a\n\nb");
}

}  // namespace
