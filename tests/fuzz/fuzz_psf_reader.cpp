// The PSF reader on arbitrary text.
#include <stdexcept>

#include "FuzzInput.h"
#include "charmm/MolecularMechanicsTopology.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::AsFile(data, size);
    try {
        ostrel::MolecularMechanicsTopology topology;
        topology.LoadFromPSF(path);
        // Every stored index names an atom.
        const int n = static_cast<int>(topology.GetAtoms().size());
        for (const auto& bond : topology.GetBonds())
            if (bond.first < 0 || bond.first >= n || bond.second < 0 || bond.second >= n) __builtin_trap();
    } catch (const std::runtime_error&) {
        // a refused file
    }
    return 0;
}
