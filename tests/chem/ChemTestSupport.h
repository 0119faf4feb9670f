#ifndef VELLOQUIN_TESTS_CHEM_CHEMTESTSUPPORT_H
#define VELLOQUIN_TESTS_CHEM_CHEMTESTSUPPORT_H

#include <functional>
#include <string>
#include <tuple>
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

// Every bond once as (lower atom, higher atom, order), sorted: the same bonds whichever row
// holds them.
std::vector<std::tuple<int, int, double> > BondSet(const ostrel::Molecule& m);

// Expects b to hold a's atoms, bonds, sites, types and charges (coordinates and charges to the
// eight decimals of a written file).
void ExpectSameModel(const ostrel::Molecule& a, const ostrel::Molecule& b);

}  // namespace chem_testing

#endif
