#include "chem/Driver.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/CellGrid.h"
#include "sys/RunStatus.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

// Whether the potential evaluates the nonbonded term of atoms a and b: every pair but the 1-2
// and 1-3 pairs (1-4 pairs with their own values).
bool HasPairTerm(const CHARMMPotential& potential, int a, int b)
{
    const CHARMMPotential::AtomPair pair(std::max(a, b), std::min(a, b));
    const std::vector<CHARMMPotential::AtomPair>& excluded = potential.GetExcludedPairs();
    const std::vector<CHARMMPotential::AtomPair>& pairs14 = potential.GetPairs14();
    return !std::binary_search(excluded.begin(), excluded.end(), pair) ||
           std::binary_search(pairs14.begin(), pairs14.end(), pair);
}

// The first atoms (0-based, in atom order) with a pair term at a squared distance of zero,
// where the pair formulas divide by zero; false when there are none.
bool PairAtOnePosition(const CHARMMPotential& potential, int n, const Vec3D* x, int& low,
                       int& high)
{
    const CellGrid grid(std::vector<Vec3D>(x, x + n), 1.0);
    for (low = 0; low < n; ++low) {
        high = n;
        grid.VisitNear(x[low], [&](int j) {
            if (j > low && j < high && SquaredDistance(x[low], x[j]) == 0.0 &&
                HasPairTerm(potential, low, j))
                high = j;
            return false;
        });
        if (high < n) return true;
    }
    return false;
}

// The atom (0-based) of the largest charge in magnitude, the first of equals.
int LargestCharge(const std::vector<double>& charges)
{
    const auto magnitude = [](double a, double b) { return std::fabs(a) < std::fabs(b); };
    return static_cast<int>(std::max_element(charges.begin(), charges.end(), magnitude) -
                            charges.begin());
}

// Whether the Coulomb energy of atoms low < high (0-based), at the squared distance r2 with the
// scaled charges qa and qb, overflows a double. Pairs at one position are found before.
bool CoulombOverflows(const CHARMMPotential& potential, int low, int high, double qa, double qb,
                      double r2)
{
    return !std::isfinite(qa * qb / std::sqrt(r2)) && HasPairTerm(potential, low, high);
}

// The first atoms (0-based, in atom order) of a pair whose Coulomb energy alone overflows a
// double (within the cutoff, where there is one); false when no single pair does.
bool OverflowingChargePair(const CHARMMPotential& potential, int n, const Vec3D* x, int& low,
                           int& high)
{
    const std::vector<CHARMMPotential::NonbondedParam>& params = potential.GetNonbondedParams();
    const double reach2 = potential.GetCutoff() * potential.GetCutoff();
    const auto overflows = [&](int a, int b) {
        const double r2 = SquaredDistance(x[a], x[b]);
        return (!potential.IsCutoffOn() || r2 <= reach2) &&
               CoulombOverflows(potential, a, b, params[a].scaled_charge,
                                params[b].scaled_charge, r2);
    };
    if (!potential.IsCutoffOn()) {
        for (low = 0; low < n; ++low)
            for (high = low + 1; high < n; ++high)
                if (overflows(low, high)) return true;
        return false;
    }
    const CellGrid grid(std::vector<Vec3D>(x, x + n), std::sqrt(reach2));
    for (low = 0; low < n; ++low) {
        high = n;
        grid.VisitNear(x[low], [&](int j) {
            if (j > low && j < high && overflows(low, j)) high = j;
            return false;
        });
        if (high < n) return true;
    }
    return false;
}

// The atoms (0-based) of the longest bond, the first of equals; false without bonds.
bool LongestBond(const MolecularMechanicsTopology& topology, const Vec3D* x, int& a, int& b)
{
    double longest = -1.0;
    for (const MolecularMechanicsTopology::Bond& bond : topology.GetBonds()) {
        const double d2 = SquaredDistance(x[bond.first], x[bond.second]);
        if (d2 > longest) {
            longest = d2;
            a = std::min(bond.first, bond.second);
            b = std::max(bond.first, bond.second);
        }
    }
    return longest >= 0.0;
}

}  // namespace

Driver::Driver() {}

Driver::~Driver() {}

void Driver::RequireFiniteStart(const Vec3D* x, double energy, const Vec3D* gradient) const
{
    const int n = potential.GetNumAtoms();
    const bool finite_energy = std::isfinite(energy);
    if (finite_energy && AllFinite(n, gradient)) return;
    double bond = 0.0, angle = 0.0, dihedral = 0.0, improper = 0.0, elec = 0.0, vdw = 0.0;
    potential.GetEnergyComponents(bond, angle, dihedral, improper, elec, vdw);
    int a = 0, b = 0;
    std::string cause;
    if (PairAtOnePosition(potential, n, x, a, b))
        cause = FormatText(", because atoms \"%d\" and \"%d\" sit at one position", a + 1, b + 1);
    else if (!potential.CutoffFitsDoubles())
        cause = FormatText(", because the cutoff radius \"%g\" and the switch radius \"%g\" are "
                           "too large or too small for the switch and shift functions in doubles",
                           potential.GetCutoff(), potential.GetSwitchRadius());
    else if (!std::isfinite(elec) && OverflowingChargePair(potential, n, x, a, b))
        cause = FormatText(", because the charges of atoms \"%d\" and \"%d\" are so large that "
                           "their electrostatic energy overflows a double",
                           a + 1, b + 1);
    else if (!std::isfinite(elec))  // no pair alone: a charge whose square overflows
        cause = FormatText(", because the charge of atom \"%d\" is so large that the "
                           "electrostatic energy overflows a double",
                           LargestCharge(potential.GetCharges()) + 1);
    else if (!(std::isfinite(bond) && std::isfinite(angle)) && LongestBond(topology, x, a, b))
        cause = FormatText(", because bonded atoms \"%d\" and \"%d\" lie so far apart that "
                           "their energy overflows a double",
                           a + 1, b + 1);
    RunStatus::ErrorTerminate("Cannot relax the structure: its energy%s is not a finite "
                              "number%s." OSTREL_AT,
                              finite_energy ? " gradient" : "", cause.c_str(), OSTREL_HERE);
}

}  // namespace ostrel
