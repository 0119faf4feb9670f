#ifndef OSTREL_CHEM_MINICHARMMPARAMETERFILES_H
#define OSTREL_CHEM_MINICHARMMPARAMETERFILES_H

#include <string>
#include <vector>

#include "charmm/ParameterStore.h"

namespace ostrel {

// CHARMM parameters from the built-in CGenFF text, with the tables, grammar and lookups of
// CHARMMParameterFiles and record types of its own.
class miniCHARMMParameterFiles : public ParameterStore<miniCHARMMParameterFiles> {
public:
    // Names the built-in text in the fatal messages of the adders.
    static constexpr const char* UnnamedText = "built-in CGenFF parameters";

    miniCHARMMParameterFiles() {}

    // Parses the whole built-in text on top of the tables.
    void Initialize();
    // The built-in text alone, parsed once per process on first use.
    static const miniCHARMMParameterFiles& BuiltIn();

    void AddBondParams(const std::vector<std::string>& words);
    void AddAngleParams(const std::vector<std::string>& words);
    void AddDihedralParams(const std::vector<std::string>& words);
    void AddImproperParams(const std::vector<std::string>& words);
    void AddLennardJonesParams(const std::vector<std::string>& words);
};

}  // namespace ostrel

#endif
