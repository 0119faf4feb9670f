#include <gtest/gtest.h>

#include "sys/RunStatus.h"

using ostrel::RunStatus;

TEST(RunStatus, JobNameIsTextBeforeLastFullStop)
{
    const std::pair<const char*, const char*> cases[] = {
        {"job.inp", "job"}, {"input.old.txt", "input.old"}, {"input", "input"},
        {".inp", ""},       {"runs.old/job", "runs"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunStatus::JobNameOf(c.first), c.second) << c.first;
}

TEST(RunStatus, DurationText)
{
    struct Case {
        timeval start, end;
        const char* text;
        double seconds;
    };
    const Case cases[] = {
        {{100, 0}, {100 + 3725, 500000}, "0 days 1 hours 2 minutes 5 seconds 500.0 milliseconds", 3725.5},
        {{7, 250000}, {7 + 90061, 250000}, "1 days 1 hours 1 minutes 1 seconds 0.0 milliseconds", 90061.0},
        {{5, 900000}, {6, 100000}, "0 days 0 hours 0 minutes 0 seconds 200.0 milliseconds", 0.2},
    };
    for (const Case& c : cases) {
        double seconds = -1.0;
        EXPECT_EQ(RunStatus::GetDuration(c.end, c.start, seconds), c.text);
        EXPECT_NEAR(seconds, c.seconds, 1e-9);
    }
}

TEST(RunStatus, SourceNameDropsTheExtensionOnly)
{
    EXPECT_EQ(RunStatus::SourceName("src/sys/RunStatus.cpp"), "src/sys/RunStatus");
    EXPECT_EQ(RunStatus::SourceName("src/chem/Molecule.h"), "src/chem/Molecule");
    EXPECT_EQ(RunStatus::SourceName("a.dir/file"), "a.dir/file");
}

TEST(RunStatus, TimeTextHasTheAsctimeLayout)
{
    timeval t{};
    std::string text = RunStatus::GetTime(t);
    // e.g. "Mon Mar  3 09:15:02 2025"
    ASSERT_EQ(text.size(), 24u) << text;
    EXPECT_EQ(text[3], ' ');
    EXPECT_EQ(text[13], ':');
    EXPECT_EQ(text[16], ':');
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(RunStatus, PathsEndWithASlash)
{
    EXPECT_EQ(RunStatus::GetCurrentPath().back(), '/');
    std::string program = RunStatus::GetProgramAbsolutePath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front(), '/');
    EXPECT_EQ(program.back(), '/');
}
