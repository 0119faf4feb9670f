#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "sys/Parser.h"

using ostrel::Parser;

TEST(Parser, SplitSentenceSplitsOnEveryWhiteSpace)
{
    std::vector<std::string> words{"stale"};
    Parser::SplitSentence("   rcutoff \t  12.0\r\n", words);
    EXPECT_EQ(words, (std::vector<std::string>{"rcutoff", "12.0"}));
    Parser::SplitSentence("\f\v", words);
    EXPECT_TRUE(words.empty());
    Parser::SplitSentence("", words);
    EXPECT_TRUE(words.empty());
}

TEST(Parser, TrimCutsCommentAndBlanksButKeepsFormFeeds)
{
    EXPECT_EQ(Parser::Trim('#', "  md_freq 5 # relax often  "), "md_freq 5");
    EXPECT_EQ(Parser::Trim('#', "   \t "), "");
    EXPECT_EQ(Parser::Trim('#', "# only a comment"), "");
    EXPECT_EQ(Parser::Trim('!', "BOND a b ! note"), "BOND a b");
    EXPECT_EQ(Parser::Trim('#', "\t\fword\v\r\n"), "\fword\v");
}

TEST(Parser, CaseChangesOnlyAsciiLetters)
{
    EXPECT_EQ(Parser::ToUpperCase("cg2R61-\xc3\xa9"), "CG2R61-\xc3\xa9");
    EXPECT_EQ(Parser::ToLowerCase("GROW_Block1"), "grow_block1");
}

struct RealCase {
    const char* text;
    bool accepted;
    bool value_set;
    double value;
};

TEST(Parser, ParseRealNumberCases)
{
    const double inf = std::numeric_limits<double>::infinity();
    const RealCase cases[] = {
        {"1.8", true, true, 1.8},       {"+.5", true, true, 0.5},
        {"5.", true, true, 5.0},        {"1e3", true, true, 1000.0},
        {"1E+3", true, true, 1000.0},   {"-2.5e-2", true, true, -0.025},
        {" \t1.8\t ", true, true, 1.8}, {"1e400", true, true, inf},
        {"", false, false, 0},          {".", false, false, 0},
        {"-", false, false, 0},         {"e3", false, false, 0},
        {"1e", false, false, 0},        {"1e+", false, false, 0},
        {"1.5e", false, false, 0},      {"1.5ex", false, false, 0},
        {"1.5.2", false, true, 1.5},    {"1,5", false, true, 1.0},
        {"inf", false, false, 0},       {"nan", false, false, 0},
        {"0x10", false, true, 0.0},     {"1.5abc", false, true, 1.5},
        {"1.5 e5", false, true, 1.5},   {"- 1", false, false, 0},
        {"\n1", false, false, 0},       {"   ", false, false, 0},
    };
    for (const RealCase& c : cases) {
        const double untouched = -777.0;
        double value = untouched;
        EXPECT_EQ(Parser::ParseRealNumber(c.text, value), c.accepted) << '"' << c.text << '"';
        if (c.value_set)
            EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
        else
            EXPECT_EQ(value, untouched) << '"' << c.text << '"';
    }
}

TEST(Parser, ParseRealNumberStopsAtNul)
{
    double value = 0.0;
    EXPECT_TRUE(Parser::ParseRealNumber(std::string("2.5\0junk", 8), value));
    EXPECT_EQ(value, 2.5);
}

TEST(Parser, ParseIntegerCases)
{
    struct Case {
        const char* text;
        bool accepted;
        bool value_set;
        int value;
    };
    const Case cases[] = {
        {"42", true, true, 42},
        {"  -7\t", true, true, -7},
        {"+3", true, true, 3},
        {"2147483647", true, true, 2147483647},
        {"-2147483648", true, true, -2147483647 - 1},
        {"2147483648", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {"1e3", false, true, 1},
        {"12abc", false, true, 12},
        {"4.0", false, true, 4},
        {"1.5", false, true, 1},
    };
    for (const Case& c : cases) {
        int value = -999;
        EXPECT_EQ(Parser::ParseInteger(c.text, value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value_set ? c.value : -999) << '"' << c.text << '"';
    }
}

TEST(Parser, ParseNumberRangeCases)
{
    std::pair<int, int> range;
    EXPECT_TRUE(Parser::ParseNumberRange("7", range));
    EXPECT_EQ(range, std::make_pair(7, 7));
    EXPECT_TRUE(Parser::ParseNumberRange("3-9", range));
    EXPECT_EQ(range, std::make_pair(3, 9));
    EXPECT_TRUE(Parser::ParseNumberRange("1--2", range));
    EXPECT_EQ(range, std::make_pair(1, -2));
    EXPECT_TRUE(Parser::ParseNumberRange("-4", range));
    EXPECT_EQ(range, std::make_pair(-4, -4));
    EXPECT_FALSE(Parser::ParseNumberRange("3-", range));
    EXPECT_FALSE(Parser::ParseNumberRange(" 5", range));
}

TEST(Parser, ReplaceAllRescansFromTheStartAndAlwaysEnds)
{
    EXPECT_EQ(Parser::ReplaceAll("a-b-c", "-", "+"), "a+b+c");
    // A replacement that forms a new occurrence with its surroundings is replaced too.
    EXPECT_EQ(Parser::ReplaceAll("aab", "ab", "b"), "b");
    EXPECT_EQ(Parser::ReplaceAll("text", "", "x"), "text");
    EXPECT_EQ(Parser::ReplaceAll("a.b.c", ".", ".."), "a..b..c");
    // Each replacement forms a new occurrence with the text before it: one pass, and done.
    testing_support::ProgramResult r = testing_support::RunInChild([] {
        alarm(testing_support::HangLimit);
        std::printf("%s %s", Parser::ReplaceAll("aab", "ab", "bbaa").c_str(),
                    Parser::ReplaceAll("aab", "ab", "ba").c_str());
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "abbaa aba");
}
