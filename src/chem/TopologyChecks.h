#ifndef OSTREL_CHEM_TOPOLOGYCHECKS_H
#define OSTREL_CHEM_TOPOLOGYCHECKS_H

#include <initializer_list>
#include <string>

#include "chem/Topology.h"

namespace ostrel {

// What the readers of the files a topology writes demand of it. Each check returns an empty
// text, or the message that refuses the topology before anything is written.
class TopologyChecks {
public:
    typedef std::string (*Check)(const Topology&);

    // Atom numbers run to nine digits: a tenth would join the "%10d" index columns of a PSF
    // file.
    static const int MaxPSFAtoms = 999999999;

    // The atom count, the atom records and the molecule agree, and every list names their atoms.
    static std::string Indices(const Topology& t);
    static std::string PSFSize(const Topology& t);
    // The PSF reader takes an atom line word by word.
    static std::string PSFWords(const Topology& t);
    // The parameter-file grammar cuts a line at "!" and takes a first word such as "end" or
    // "bonds" for a section keyword, whatever its case.
    static std::string ParameterTypes(const Topology& t);
    // The message of the first check that fails, or an empty text.
    static std::string FirstFault(const Topology& t, std::initializer_list<Check> checks);
    // Ends the run with that message, if any; file, line and function fill its location
    // suffix (OSTREL_HERE of the caller).
    static void Refuse(const Topology& t, std::initializer_list<Check> checks, const char* file,
                       int line, const char* function);
};

}  // namespace ostrel

#endif
