#ifndef OSTREL_CHARMM_CHARMMPARAMETERFILES_H
#define OSTREL_CHARMM_CHARMMPARAMETERFILES_H

#include <string>
#include <vector>

#include "charmm/ParameterStore.h"

namespace ostrel {

// CHARMM force-field parameters read from CHARMM-format parameter files.
class CHARMMParameterFiles : public ParameterStore<CHARMMParameterFiles> {
public:
    // Folder beside the program that is searched first for parameter files.
    static const std::string InternalCHARMMParameterPath;
    // Names the source of text parsed without AddFile in the fatal messages.
    static constexpr const char* UnnamedText = "parameter text";

    CHARMMParameterFiles() {}

    // Reads and parses one file on top of the tables: first the program's folder "charmm/"
    // followed by the lower-cased name, then the name as passed.
    void AddFile(const std::string& name);

    void AddBondParams(const std::vector<std::string>& words);
    void AddAngleParams(const std::vector<std::string>& words);
    void AddDihedralParams(const std::vector<std::string>& words);
    void AddImproperParams(const std::vector<std::string>& words);
    void AddLennardJonesParams(const std::vector<std::string>& words);
};

}  // namespace ostrel

#endif
