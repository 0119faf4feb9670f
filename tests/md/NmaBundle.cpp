#include "md/NmaBundle.h"

#include <sstream>
#include <string>

#include "support/JobRun.h"

namespace testing_support {

void FillNmaBundle(const TempDir& dir, ostrel::Driver& driver)
{
    // The XYZ file's atoms as a building unit: one bond, no sites, placeholder types.
    std::istringstream xyz(ReadFile(TestDataFile("charmm/nma.xyz")));
    std::string unit, line;
    for (int i = 0; i < 14 && std::getline(xyz, line); ++i) unit += line + "\n";
    unit += "\n1 2 1.0\n\n\n";
    for (int i = 0; i < 12; ++i) unit += "X 0.0\n";
    driver.molecule.LoadFromXYZ(dir.Write("nma-unit.xyz", unit), true, "U0");
    driver.parameters.AddFile(TestDataFile("charmm/nma.prm"));
    driver.topology.LoadFromPSF(TestDataFile("charmm/nma.psf"));
    driver.potential.Initialize(driver.parameters, driver.topology, ostrel::CHARMMPotential::CHARMMArgs());
}

}  // namespace testing_support
