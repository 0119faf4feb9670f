#include "charmm/CHARMMParameterFiles.h"

#include "sys/Parser.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

const std::string CHARMMParameterFiles::InternalCHARMMParameterPath = "charmm/";

void CHARMMParameterFiles::AddFile(const std::string& name)
{
    filenames.push_back(name);
    std::string internal = RunStatus::GetProgramAbsolutePath() + InternalCHARMMParameterPath +
                           Parser::ToLowerCase(name);
    std::string text;
    if (!ReadTextFile(internal, text) && !ReadTextFile(name, text))
        RunStatus::ErrorTerminate("Cannot open CHARMM parameter file \"%s\" or \"%s\"." OSTREL_AT,
                                  internal.c_str(), name.c_str(), OSTREL_HERE);
    Parse(text);
}

OSTREL_PARAMETER_ADDERS(CHARMMParameterFiles)

}  // namespace ostrel
