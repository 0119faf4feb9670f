#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "sys/InputFile.h"
#include "sys/Parser.h"

using ostrel::InputFile;
using ostrel::Parser;
using Lines = std::vector<std::string>;

namespace {

Parser::Result AnalyzeJob(const std::string& job, bool expect_ok = true)
{
    Parser::Result result;
    std::string message;
    EXPECT_EQ(Parser::Analyze(Parser::Regularize('#', job), result, message), expect_ok) << message;
    return result;
}

}  // namespace

TEST(InputFile, RegularizeDropsCommentsAndEmptyLines)
{
    EXPECT_EQ(Parser::Regularize('#', "unit # units\r\n\n  # note\n \t \na.xyz\t2\nend"),
              "unit\na.xyz\t2\nend");
    EXPECT_EQ(Parser::Regularize('#', "grow\nend\n"), "grow\nend\n");
}

TEST(InputFile, BlocksOpenCloseAndMerge)
{
    Parser::Result r = AnalyzeJob(
        "Unit\n  a.xyz\t2 \nEND\ngrow\nend 2\ndir_fn out\nEnd\nunit\nb.xyz 1\nend\n"
        "empty\nend\nstray words\n");
    EXPECT_EQ(r.blocks["unit"], (Lines{"a.xyz\t2", "b.xyz 1"}));
    EXPECT_EQ(r.blocks["grow"], (Lines{"end 2", "dir_fn out"}));
    EXPECT_EQ(r.blocks.count("empty"), 1u);
    EXPECT_TRUE(r.blocks["empty"].empty());
    EXPECT_EQ(r.line_options["stray"], (Lines{"words"}));
}

TEST(InputFile, StrayEndOpensABlockNamedEnd)
{
    Parser::Result r = AnalyzeJob("end\ngrow\nend\nunit two\nmd\nend\n");
    EXPECT_EQ(r.blocks["end"], (Lines{"grow"}));
    EXPECT_EQ(r.blocks.count("grow"), 0u);
    EXPECT_EQ(r.blocks.count("unit"), 0u);
    EXPECT_EQ(r.blocks.count("md"), 1u);
}

TEST(InputFile, LinesWithoutWordsOpenNothing)
{
    Parser::Result r = AnalyzeJob("\f\v\nunit\n\f\nend\n");
    EXPECT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks["unit"], (Lines{"\f"}));
}

TEST(InputFile, UnterminatedBlockIsReported)
{
    Parser::Result result;
    std::string message;
    EXPECT_FALSE(Parser::Analyze("unit\na.xyz 1\nGrow\n", result, message));
    EXPECT_EQ(message, "The block \"unit\" does not end with \"end\".");
}

TEST(InputFile, GetOptionIgnoresCaseAndSetOptionDoesNot)
{
    testing_support::TempDir dir;
    InputFile job(dir.Write("job.inp", "grow\ndir_fn out\nend\nopt\nend\n"));
    Lines lines{"old"};
    EXPECT_TRUE(job.GetOption("GROW", lines));
    EXPECT_EQ(lines, (Lines{"dir_fn out"}));
    EXPECT_TRUE(job.GetOption("opt", lines));
    EXPECT_TRUE(lines.empty());
    lines = {"kept"};
    EXPECT_FALSE(job.GetOption("md", lines));
    EXPECT_EQ(lines, (Lines{"kept"}));
    job.SetOption("GROW", {"x 1"});
    EXPECT_TRUE(job.GetOption("GROW", lines));
    EXPECT_EQ(lines, (Lines{"dir_fn out"}));
    EXPECT_EQ(job.GetOptions().count("GROW"), 1u);
    EXPECT_EQ(job.GetFilename(), dir.path() + "/job.inp");
}

TEST(InputFile, EmptyJobFileHasNoBlocks)
{
    testing_support::TempDir dir;
    InputFile job(dir.Write("empty.inp", ""));
    EXPECT_TRUE(job.GetOptions().empty());
}
