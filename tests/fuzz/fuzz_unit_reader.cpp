// The building-unit reader on arbitrary text.
#include <stdexcept>

#include "FuzzInput.h"
#include "chem/Molecule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::AsFile(data, size);
    try {
        ostrel::Molecule unit;
        if (unit.LoadFromXYZ(path, false, "U0")) {
            // Every index a site holds names an atom.
            for (const ostrel::Molecule::ReactiveSite& site : unit.GetReactiveSites())
                for (const std::vector<int>* list : {&site.linkA, &site.leaveA, &site.linkB, &site.leaveB})
                    for (int index : *list)
                        if (index < 0 || index >= unit.GetNumAtoms()) __builtin_trap();
        }
    } catch (const std::runtime_error&) {
        // a refused file
    }
    return 0;
}
