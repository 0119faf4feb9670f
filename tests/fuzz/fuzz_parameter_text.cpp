// The grammar of CHARMM parameter text, and lookups in what it stored.
#include <stdexcept>
#include <string>

#include "charmm/CHARMMParameterFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ostrel::CHARMMParameterFiles store;
        store.Parse(text);
        ostrel::CHARMMParameterFiles::BondParam bond;
        store.GetBondParam("CG331", "X", bond);
        std::vector<ostrel::CHARMMParameterFiles::DihedralParam> dihedral;
        store.GetDihedralParam("X", "CG2O1", "NG2S1", "HGP1", dihedral);
    } catch (const std::runtime_error&) {
        // a refused number
    }
    return 0;
}
