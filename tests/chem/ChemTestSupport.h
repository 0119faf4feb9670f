#ifndef VELLOQUIN_TESTS_CHEM_CHEMTESTSUPPORT_H
#define VELLOQUIN_TESTS_CHEM_CHEMTESTSUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "chem/Molecule.h"

namespace chem_testing {

// How a fatal end looked to the user: the text after "Error occurs: " split into the message
// and its location suffix " (in ...)". Both are empty when body returned.
struct Fatal {
    int exit_code;
    std::string message;
    std::string location;
};
Fatal RunFatal(const std::function<void()>& body);
// RunFatal(body).message.
std::string FatalMessage(const std::function<void()>& body);

// The words of each line.
std::vector<std::vector<std::string> > WordLines(const std::vector<std::string>& lines);

// A building unit of tests/data/units.
std::string UnitPath(const std::string& name);
ostrel::Molecule LoadUnit(const std::string& name);

// A molecule read from unit-file text.
ostrel::Molecule FromText(const std::string& text);

double TotalCharge(const ostrel::Molecule& m);

}  // namespace chem_testing

#endif
