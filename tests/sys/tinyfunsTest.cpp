#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include <boost/random/lagged_fibonacci.hpp>

#include "support/RunProgram.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace {

// The names of the files in a folder, sorted, each followed by a blank.
std::string Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

}  // namespace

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

TEST(TinyFuns, SeededLaggedFibonacciGivesTheNumbersOfTheEngineSeededItself)
{
    // The engine's own seeding (a reference run here on the test's large stack), through its
    // first 20,000 numbers: past one turn of its 19,937 state values.
    using Engine = boost::random::lagged_fibonacci19937;
    for (std::uint32_t seed : {0u, 1u, 331u, 1800000000u, 2147483646u, 2147483647u, 4294967295u}) {
        const std::unique_ptr<Engine> reference(new Engine(seed));
        const std::unique_ptr<Engine> seeded(new Engine(ostrel::SeededLaggedFibonacci(seed)));
        int differing = 0;
        for (int i = 0; i < 20000; ++i)
            if ((*reference)() != (*seeded)()) ++differing;
        EXPECT_EQ(differing, 0) << seed;
    }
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
    EXPECT_EQ(Names(dir.path()), "a.txt ");  // no temporary file is left

    bool called = false;
    auto fill = [&called](std::FILE* out) {
        called = true;
        std::fputs("text\n", out);
    };
    const ostrel::FileWrite missing = ostrel::WriteTextFile(dir.path() + "/missing/a.txt", "w", fill);
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(called);
    // The device takes the opening but no byte; it is written in place.
    for (const char* mode : {"a", "w"}) {
        const ostrel::FileWrite full = ostrel::WriteTextFile("/dev/full", mode, fill);
        EXPECT_TRUE(full.opened && !full.written) << mode;
        EXPECT_EQ(full.error, ENOSPC) << mode;
    }
    EXPECT_TRUE(called);
}

TEST(TinyFuns, WholeFilesNeverWriteThroughWhatStandsThere)
{
    // Whatever stands at the temporary name or at the file's name, the file is created anew:
    // a link is replaced, not followed, and a named pipe is replaced without waiting for a
    // reader. What the links point to keeps its text.
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> plant;
    };
    const Case cases[] = {
        {"link at the temporary name",
         [](const std::string& dir) { fs::create_symlink(dir + "/victim.txt", dir + "/a.txt.tmp"); }},
        {"file at the temporary name",
         [](const std::string& dir) { std::ofstream(dir + "/a.txt.tmp") << "stale"; }},
        {"empty folder at the temporary name",
         [](const std::string& dir) { fs::create_directory(dir + "/a.txt.tmp"); }},
        {"link at the name", [](const std::string& dir) { fs::create_symlink(dir + "/victim.txt", dir + "/a.txt"); }},
        {"named pipe at the name", [](const std::string& dir) { mkfifo((dir + "/a.txt").c_str(), 0600); }},
        {"named pipe at the temporary name",
         [](const std::string& dir) { mkfifo((dir + "/a.txt.tmp").c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        dir.Write("victim.txt", "victim\n");
        c.plant(dir.path());
        const std::string path = dir.path() + "/a.txt";
        EXPECT_TRUE(ostrel::WriteTextFile(path, "new\n")) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << c.name;
        EXPECT_EQ(testing_support::ReadFile(path), "new\n") << c.name;
        EXPECT_EQ(testing_support::ReadFile(dir.path() + "/victim.txt"), "victim\n") << c.name;
        EXPECT_EQ(Names(dir.path()), "a.txt victim.txt ") << c.name;
    }
    // A folder that holds files is no stale temporary file: the write fails, and nothing of it
    // is touched.
    testing_support::TempDir dir;
    fs::create_directory(dir.path() + "/a.txt.tmp");
    dir.Write("a.txt.tmp/kept.txt", "kept\n");
    const ostrel::FileWrite refused = ostrel::WriteTextFile(dir.path() + "/a.txt", "new\n");
    EXPECT_FALSE(refused.opened);
    EXPECT_EQ(refused.error, EEXIST);
    EXPECT_EQ(Names(dir.path()), "a.txt.tmp ");
    EXPECT_EQ(testing_support::ReadFile(dir.path() + "/a.txt.tmp/kept.txt"), "kept\n");
    // A link to a pipe (as /dev/stdout into a pipe) is written through; an append to a named
    // pipe, and a write through a link to one, fail at once when no one reads the pipe.
    mkfifo((dir.path() + "/pipe.txt").c_str(), 0600);
    fs::create_symlink(dir.path() + "/pipe.txt", dir.path() + "/stdout");
    auto fill = [](std::FILE* out) { std::fputs("x", out); };
    for (const char* name : {"/pipe.txt", "/stdout"}) {
        const ostrel::FileWrite unread =
            ostrel::WriteTextFile(dir.path() + name, name[1] == 'p' ? "a" : "w", fill);
        EXPECT_FALSE(unread.opened) << name;
        EXPECT_EQ(unread.error, ENXIO) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/stdout"));
    const int reader = open((dir.path() + "/pipe.txt").c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(ostrel::WriteTextFile(dir.path() + "/stdout", "piped\n"));
    char text[16] = {};
    EXPECT_EQ(read(reader, text, sizeof(text) - 1), 6);
    EXPECT_STREQ(text, "piped\n");
    close(reader);
    EXPECT_EQ(Names(dir.path()), "a.txt.tmp pipe.txt stdout ");
}

TEST(TinyFuns, AppendsReplaceALinkAndNeverFollowIt)
{
    // A link at an appended file's name, to a file or to nothing: the first record goes to a new
    // file in its place, the next ones after it; what the link pointed to stays as it was.
    namespace fs = std::filesystem;
    auto fill = [](std::FILE* out) { std::fputs("x\n", out); };
    for (const char* target : {"/victim.txt", "/absent.txt"}) {
        testing_support::TempDir dir;
        dir.Write("victim.txt", "victim\n");
        const std::string path = dir.path() + "/log.txt";
        fs::create_symlink(dir.path() + target, path);
        EXPECT_TRUE(ostrel::WriteTextFile(path, "a", fill)) << target;
        EXPECT_TRUE(ostrel::WriteTextFile(path, "a", fill)) << target;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << target;
        EXPECT_EQ(testing_support::ReadFile(path), "x\nx\n") << target;
        EXPECT_EQ(testing_support::ReadFile(dir.path() + "/victim.txt"), "victim\n") << target;
        EXPECT_EQ(Names(dir.path()), "log.txt victim.txt ") << target;
    }
}

TEST(TinyFuns, FailedWritesLeaveTheFilesAsTheyWere)
{
    // Files may not grow beyond 1000 bytes in the child: a whole file of 2000 bytes fails, and so
    // does an append that passes the limit.
    testing_support::TempDir dir;
    const std::string whole = dir.Write("whole.txt", "old\n");
    const std::string records = dir.Write("records.txt", "record 1\n");
    const std::string big(2000, 'x');
    const testing_support::ProgramResult r = testing_support::RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
        rlimit limit = {1000, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        const ostrel::FileWrite replaced = ostrel::WriteTextFile(whole, big);
        const ostrel::FileWrite appended =
            ostrel::WriteTextFile(records, "a", [&big](std::FILE* out) { std::fputs(big.c_str(), out); });
        std::printf("%d %d %d, %d %d %d", replaced.opened, replaced.written, replaced.error == EFBIG,
                    appended.opened, appended.written, appended.error == EFBIG);
        limit.rlim_cur = RLIM_INFINITY;  // (the leak checker of a sanitizer build hangs under it)
        setrlimit(RLIMIT_FSIZE, &limit);
        ostrel::RunStatus::EndRunUnlessWritten(replaced, whole, "not opened", OSTREL_HERE);
    });
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "1 0 1, 1 0 1");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Error occurs: Cannot write \"" + whole + "\": File too large. (in "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(testing_support::ReadFile(whole), "old\n");
    EXPECT_EQ(testing_support::ReadFile(records), "record 1\n");
    EXPECT_EQ(Names(dir.path()), "records.txt whole.txt ");
}
