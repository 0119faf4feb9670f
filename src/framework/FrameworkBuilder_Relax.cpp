#include <string>
#include <vector>

#include "chem/Driver.h"
#include "chem/Topology.h"
#include "framework/FrameworkBuilder.h"
#include "md/GeometryOptimization.h"
#include "md/MolecularDynamics.h"
#include "sys/RunStatus.h"
#include "sys/lmfprintf.h"
#include "sys/tinyfuns.h"

// Fatal messages name the class's source.
#undef OSTREL_SOURCE_FILE
#define OSTREL_SOURCE_FILE "src/framework/FrameworkBuilder.cpp"

namespace ostrel {

namespace {

// Why the coordinates a stage left are refused (not finite numbers), or an empty text.
std::string CoordinateFault(const char* stage, const std::vector<Vec3D>& result, int n)
{
    return AllFinite(n, result.data())
               ? std::string()
               : FormatText("The %s diverged: its coordinates are not finite numbers.", stage);
}

// Takes the coordinates a stage left into the molecule and the bundle and saves the molecule
// under base. A stage that diverged (fault says how) is refused: the molecule keeps the
// coordinates from before it, and the log says so.
void TakeStage(const std::vector<Vec3D>& result, const std::string& fault, Molecule& molecule,
               Driver& driver, const std::string& base)
{
    if (fault.empty())
        molecule.SetCoords(result.data());
    else
        mprintf("%s The coordinates from before it are kept.\n", fault.c_str());
    molecule.Save(base);
    driver.molecule.SetCoords(molecule.GetCoords().data());
}

// One minimisation from the molecule's coordinates, saved under base.
void Optimize(const FrameworkBuilder::Args& args, Molecule& molecule, Driver& driver,
              const std::string& base)
{
    mprintf("Optimize the geometry:\n");
    std::vector<Vec3D> coords = molecule.GetCoords();
    GeometryOptimization().Run(args.geoopt_args, driver, coords);
    TakeStage(coords, CoordinateFault("geometry optimization", coords, molecule.GetNumAtoms()),
              molecule, driver, base);
    mprintf("Geometry optimization done.\n");
}

}  // namespace

void FrameworkBuilder::Relax(const Args& args, Molecule& molecule, const std::string& prefix) const
{
    mprintf("Generate topology ... ");
    Topology topology;
    topology.Build(molecule);
    topology.Export(prefix);
    mprintf("done.\n");

    mprintf("Build CHARMM potential ... ");
    Driver driver;
    driver.molecule = molecule;
    driver.parameters.AddFile(prefix + "-naive.prm");
    driver.topology.LoadFromPSF(prefix + ".psf");
    driver.potential.Initialize(driver.parameters, driver.topology, args.charmm_args);
    mprintf("done.\n");

    Optimize(args, molecule, driver, prefix + "-opt");
    if (args.md_args.num_steps > 0) {
        mprintf("Perform NVT molecular dynamics:\n");
        MolecularDynamics::MDArgs md_args = args.md_args;
        md_args.prefix = prefix;
        MolecularDynamics md;
        MolecularDynamics::MDSnapshot snapshot;
        md.Initialize(md_args, driver, snapshot);
        md.Run(md_args, driver, snapshot);
        // Dynamics without a finite step 0 never started. Their potential energy is that of the
        // minimised structure, which is finite: the starting velocities' energies are not.
        if (snapshot.diverged && snapshot.step == 0)
            RunStatus::ErrorTerminate("The molecular dynamics cannot start at %g K: its energies "
                                      "at step 0 are not finite numbers." OSTREL_AT,
                                      md_args.temp, OSTREL_HERE);
        const std::string fault =
            snapshot.diverged
                ? FormatText("The molecular dynamics diverged at step %lld: its energies are not "
                             "finite numbers.",
                             static_cast<long long>(snapshot.step))
                : CoordinateFault("molecular dynamics", snapshot.positions, molecule.GetNumAtoms());
        TakeStage(snapshot.positions, fault, molecule, driver, prefix + "-md");
        mprintf("NVT molecular dynamics done.\n");
        Optimize(args, molecule, driver, prefix + "-post-opt");
    }
    mprintf("    Properties after relax:\n");
    CalcProperties(0, args, molecule);
}

}  // namespace ostrel
