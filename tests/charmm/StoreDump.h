#ifndef VELLOQUIN_TESTS_CHARMM_STOREDUMP_H
#define VELLOQUIN_TESTS_CHARMM_STOREDUMP_H

#include <sstream>
#include <string>

namespace testing_support {

// Every table of a parameter store as text, one line per record or dihedral term, in key order.
template <class Store>
std::string DumpTables(const Store& store, int precision = 6)
{
    std::ostringstream out;
    out.precision(precision);
    auto key = [&out](const auto& names) {
        for (const std::string& name : names) out << name << ' ';
    };
    for (const auto& e : store.GetBondTable()) {
        out << "bond ";
        key(e.first);
        out << e.second.kb << ' ' << e.second.b0 << '\n';
    }
    for (const auto& e : store.GetAngleTable()) {
        out << "angle ";
        key(e.first);
        out << e.second.ktheta << ' ' << e.second.theta0 << ' ' << e.second.kUB << ' '
            << e.second.S0 << '\n';
    }
    for (const auto& e : store.GetDihedralTable())
        for (const auto& term : e.second) {
            out << "dihedral ";
            key(e.first);
            out << term.kchi << ' ' << term.multiplicity << ' ' << term.delta << '\n';
        }
    for (const auto& e : store.GetImproperTable()) {
        out << "improper ";
        key(e.first);
        out << e.second.kpsi << ' ' << e.second.psi0 << '\n';
    }
    for (const auto& e : store.GetLennardJonesTable())
        out << "lj " << e.first << ' ' << e.second.epsilon << ' ' << e.second.rmin << ' '
            << e.second.epsilon14 << ' ' << e.second.rmin14 << '\n';
    return out.str();
}

}  // namespace testing_support

#endif
