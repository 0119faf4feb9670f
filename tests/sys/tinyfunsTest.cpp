#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "sys/tinyfuns.h"

TEST(TinyFuns, ByteToHuman)
{
    EXPECT_EQ(ostrel::ByteToHuman(0), "0 GB 0 MB 0 KB 0 B");
    EXPECT_EQ(ostrel::ByteToHuman(1536), "0 GB 0 MB 1 KB 512 B");
    EXPECT_EQ(ostrel::ByteToHuman((1ULL << 30) + 1), "1 GB 0 MB 0 KB 1 B");
    EXPECT_EQ(ostrel::ByteToHuman(536870912ULL), "0 GB 512 MB 0 KB 0 B");
}

TEST(TinyFuns, IsOnlyMultipleOf235)
{
    for (int n : {2, 6, 60, 128, 200}) EXPECT_TRUE(ostrel::IsOnlyMultipleOf235(n)) << n;
    for (int n : {1, 7, 14, 199, 201, 0, -4}) EXPECT_FALSE(ostrel::IsOnlyMultipleOf235(n)) << n;
}

TEST(TinyFuns, Rand01StaysInTheUnitInterval)
{
    double lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 50000; ++i) {
        double r = ostrel::rand01();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    EXPECT_LT(lowest, 0.01);
    EXPECT_GT(highest, 0.99);
}

TEST(TinyFuns, CoordinateArraysRoundTrip)
{
    const ostrel::Vec3D points[2] = {{1.0, -2.0, 3.5}, {0.25, 4.0, -6.0}};
    double xyz[6];
    ostrel::TransformVec3DToXYZ(2, points, xyz);
    EXPECT_EQ(xyz[3], 0.25);
    EXPECT_EQ(xyz[5], -6.0);
    ostrel::Vec3D back[2];
    ostrel::TransformXYZToVec3D(2, xyz, back);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].x, points[i].x);
        EXPECT_EQ(back[i].y, points[i].y);
        EXPECT_EQ(back[i].z, points[i].z);
    }
}

TEST(TinyFuns, MakeDirectoryCreatesOnlyNewDirectories)
{
    testing_support::TempDir dir;
    std::string path = dir.path() + "/out";
    EXPECT_TRUE(ostrel::MakeDirectory(path));
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_FALSE(ostrel::MakeDirectory(path));
    EXPECT_FALSE(ostrel::MakeDirectory(dir.path() + "/missing/out"));
}

TEST(TinyFuns, WriteTextFileReplacesAppendsAndReportsFailures)
{
    testing_support::TempDir dir;
    const std::string path = dir.path() + "/a.txt";
    EXPECT_TRUE(ostrel::WriteTextFile(path, "old text\n"));
    EXPECT_TRUE(ostrel::WriteTextFile(path, "one\n"));
    EXPECT_TRUE(ostrel::WriteTextFile(path, "a", [](std::FILE* out) { std::fputs("two\n", out); }));
    EXPECT_EQ(testing_support::ReadFile(path), "one\ntwo\n");

    bool called = false;
    auto fill = [&called](std::FILE* out) {
        called = true;
        std::fputs("text\n", out);
    };
    EXPECT_FALSE(ostrel::WriteTextFile(dir.path() + "/missing/a.txt", "w", fill));
    EXPECT_FALSE(called);
    // The device takes the opening but no byte.
    EXPECT_FALSE(ostrel::WriteTextFile("/dev/full", "a", fill));
    EXPECT_TRUE(called);
    EXPECT_FALSE(ostrel::WriteTextFile("/dev/full", "text\n"));
}
