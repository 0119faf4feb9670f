#include "chem/ChemTestSupport.h"

#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "sys/Parser.h"

namespace chem_testing {

Fatal RunFatal(const std::function<void()>& body)
{
    testing_support::ProgramResult r = testing_support::RunInChild(body);
    Fatal fatal{r.exit_code, "", ""};
    const std::string mark = "Error occurs: ";
    std::size_t begin = r.out.find(mark);
    if (begin == std::string::npos) return fatal;
    begin += mark.size();
    std::string text = r.out.substr(begin, r.out.find('\n', begin) - begin);
    std::size_t at = text.rfind(" (in ");
    fatal.message = text.substr(0, at);
    if (at != std::string::npos) fatal.location = text.substr(at);
    return fatal;
}

std::string FatalMessage(const std::function<void()>& body)
{
    return RunFatal(body).message;
}

std::vector<std::vector<std::string> > WordLines(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string> > result;
    for (const std::string& line : lines) {
        std::vector<std::string> words;
        ostrel::Parser::SplitSentence(line, words);
        result.push_back(words);
    }
    return result;
}

std::string UnitPath(const std::string& name)
{
    return std::string(VELLOQUIN_TEST_DATA) + "/units/" + name;
}

ostrel::Molecule LoadUnit(const std::string& name)
{
    ostrel::Molecule m;
    EXPECT_TRUE(m.LoadFromXYZ(UnitPath(name), false, "U0")) << name;
    return m;
}

ostrel::Molecule FromText(const std::string& text)
{
    testing_support::TempDir dir;
    ostrel::Molecule m;
    EXPECT_TRUE(m.LoadFromXYZ(dir.Write("unit.xyz", text), false, "U0")) << text;
    return m;
}

double TotalCharge(const ostrel::Molecule& m)
{
    double total = 0.0;
    for (const ostrel::Molecule::AtomInfo& info : m.GetAtomInfos()) total += info.charge;
    return total;
}

}  // namespace chem_testing
