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

OSTREL_PARAMETER_ADDERS(miniCHARMMParameterFiles)

}  // namespace ostrel
