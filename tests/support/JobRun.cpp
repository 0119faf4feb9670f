#include "support/JobRun.h"

namespace testing_support {

std::string ExampleFile(const std::string& relative)
{
    return std::string(VELLOQUIN_SOURCE_DIR) + "/examples/" + relative;
}

std::string TestDataFile(const std::string& relative)
{
    return std::string(VELLOQUIN_TEST_DATA) + "/" + relative;
}

ProgramResult RunJob(const TempDir& dir, const std::string& job, unsigned time_limit)
{
    dir.Write("job.inp", job);
    return RunVelloquin({"job.inp"}, dir.path(), time_limit);
}

std::string ErrorMessage(const std::string& out)
{
    const std::string mark = "\nError occurs: ";
    std::size_t at = out.find(mark);
    if (at == std::string::npos) return std::string();
    at += mark.size();
    return MaskLineNumbers(out.substr(at, out.find('\n', at) - at));
}

std::string Between(const std::string& out, const std::string& from, const std::string& to)
{
    std::size_t start = out.compare(0, from.size(), from) == 0 ? 0 : out.find("\n" + from);
    if (start == std::string::npos) return std::string();
    if (start != 0) ++start;
    const std::size_t end = out.find("\n" + to, start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

}  // namespace testing_support
