#include "chem/miniCHARMMParameterFiles.h"

#include "chem/CGenFFText.h"
#include "sys/RunStatus.h"

namespace ostrel {

void miniCHARMMParameterFiles::Initialize()
{
    Parse(std::string(CGenFFText, CGenFFTextSize));
}

const miniCHARMMParameterFiles& miniCHARMMParameterFiles::BuiltIn()
{
    static const miniCHARMMParameterFiles store = [] {
        miniCHARMMParameterFiles parsed;
        parsed.Initialize();
        return parsed;
    }();
    return store;
}

void miniCHARMMParameterFiles::AddBondParams(const std::vector<std::string>& words)
{
    StoreBond(words, OSTREL_HERE);
}

void miniCHARMMParameterFiles::AddAngleParams(const std::vector<std::string>& words)
{
    StoreAngle(words, OSTREL_HERE);
}

void miniCHARMMParameterFiles::AddDihedralParams(const std::vector<std::string>& words)
{
    StoreDihedral(words, OSTREL_HERE);
}

void miniCHARMMParameterFiles::AddImproperParams(const std::vector<std::string>& words)
{
    StoreImproper(words, OSTREL_HERE);
}

void miniCHARMMParameterFiles::AddLennardJonesParams(const std::vector<std::string>& words)
{
    StoreLennardJones(words, OSTREL_HERE);
}

}  // namespace ostrel
