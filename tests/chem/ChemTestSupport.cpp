#include "chem/ChemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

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

std::vector<std::tuple<int, int, double> > BondSet(const ostrel::Molecule& m)
{
    std::vector<std::tuple<int, int, double> > set;
    const ostrel::Bonding::BondRows& rows = m.GetBonding().GetBonds();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        for (const ostrel::Bonding::Bond& bond : rows[i])
            set.emplace_back(std::min(i, bond.first), std::max(i, bond.first), bond.second);
    std::sort(set.begin(), set.end());
    return set;
}

void ExpectSameModel(const ostrel::Molecule& a, const ostrel::Molecule& b)
{
    ASSERT_EQ(a.GetNumAtoms(), b.GetNumAtoms());
    EXPECT_EQ(a.GetSymbols(), b.GetSymbols());
    for (int i = 0; i < a.GetNumAtoms(); ++i) {
        EXPECT_NEAR(a.GetCoords()[i].x, b.GetCoords()[i].x, 5e-9) << i;
        EXPECT_NEAR(a.GetCoords()[i].y, b.GetCoords()[i].y, 5e-9) << i;
        EXPECT_NEAR(a.GetCoords()[i].z, b.GetCoords()[i].z, 5e-9) << i;
        EXPECT_EQ(a.GetAtomInfos()[i].type, b.GetAtomInfos()[i].type) << i;
        EXPECT_NEAR(a.GetAtomInfos()[i].charge, b.GetAtomInfos()[i].charge, 5e-9) << i;
        EXPECT_EQ(a.GetAtomInfos()[i].element.atomic_number,
                  b.GetAtomInfos()[i].element.atomic_number) << i;
    }
    EXPECT_EQ(BondSet(a), BondSet(b));
    ASSERT_EQ(a.GetReactiveSites().size(), b.GetReactiveSites().size());
    for (std::size_t k = 0; k < a.GetReactiveSites().size(); ++k) {
        const ostrel::Molecule::ReactiveSite& x = a.GetReactiveSites()[k];
        const ostrel::Molecule::ReactiveSite& y = b.GetReactiveSites()[k];
        EXPECT_EQ(x.linkA, y.linkA) << k;
        EXPECT_EQ(x.leaveA, y.leaveA) << k;
        EXPECT_EQ(x.linkB, y.linkB) << k;
        EXPECT_EQ(x.leaveB, y.leaveB) << k;
        EXPECT_EQ(x.typeA, y.typeA) << k;
        EXPECT_EQ(x.typeB, y.typeB) << k;
    }
}

}  // namespace chem_testing
