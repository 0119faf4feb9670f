#ifndef VELLOQUIN_TESTS_POTENTIALTESTSUPPORT_H
#define VELLOQUIN_TESTS_POTENTIALTESTSUPPORT_H

#include <array>
#include <string>
#include <vector>

#include "charmm/CHARMMPotential.h"
#include "geometry/Vec3D.h"
#include "support/RunProgram.h"

namespace testing_support {

// A system for the potential: atoms, the four term lists (0-based) and coordinates.
struct PotentialSystem {
    struct Atom {
        std::string name, type;
        double charge, mass;
    };
    std::vector<Atom> atoms;
    std::vector<std::array<int, 2> > bonds;
    std::vector<std::array<int, 3> > angles;
    std::vector<std::array<int, 4> > dihedrals;
    std::vector<std::array<int, 4> > impropers;
    std::vector<ostrel::Vec3D> x;

    // Angles and proper dihedrals of the bond graph, in a fixed order.
    void DeriveAnglesAndDihedrals();
    // Appends a copy of other, its indices moved past the present atoms.
    void Append(const PotentialSystem& other);
    std::string PsfText() const;
};

// The N-methylacetamide fixture of tests/data/charmm (every term family).
PotentialSystem LoadFixture();
std::string FixtureParameters();

// copies of the fixture, randomly turned, on a jittered cubic lattice of the given spacing.
PotentialSystem FixtureBox(int copies, double spacing, unsigned seed);

// A potential set up from the system and parameter text written into dir.
void SetUp(ostrel::CHARMMPotential& potential, const TempDir& dir, const PotentialSystem& system,
           const std::string& parameters, const ostrel::CHARMMPotential::CHARMMArgs& args);

// Slightly shaken coordinates (uniform offsets up to amplitude per axis).
std::vector<ostrel::Vec3D> Shake(const std::vector<ostrel::Vec3D>& x, double amplitude,
                                 unsigned seed);

}  // namespace testing_support

#endif
