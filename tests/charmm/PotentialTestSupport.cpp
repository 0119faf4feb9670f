#include "charmm/PotentialTestSupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "charmm/CHARMMParameterFiles.h"
#include "charmm/MolecularMechanicsTopology.h"
#include "support/JobRun.h"

namespace testing_support {

using ostrel::Vec3D;

void PotentialSystem::DeriveAnglesAndDihedrals()
{
    std::vector<std::set<int> > adj(atoms.size());
    for (const auto& b : bonds) {
        adj[b[0]].insert(b[1]);
        adj[b[1]].insert(b[0]);
    }
    angles.clear();
    for (std::size_t j = 0; j < atoms.size(); ++j)
        for (int i : adj[j])
            for (int k : adj[j])
                if (i < k) angles.push_back({i, static_cast<int>(j), k});
    dihedrals.clear();
    for (const auto& b : bonds)
        for (int i : adj[b[0]])
            for (int l : adj[b[1]])
                if (i != b[1] && l != b[0] && i != l) dihedrals.push_back({i, b[0], b[1], l});
}

void PotentialSystem::Append(const PotentialSystem& other)
{
    const int offset = static_cast<int>(atoms.size());
    atoms.insert(atoms.end(), other.atoms.begin(), other.atoms.end());
    x.insert(x.end(), other.x.begin(), other.x.end());
    auto shift = [offset](auto list, auto& into) {
        for (auto term : list) {
            for (int& i : term) i += offset;
            into.push_back(term);
        }
    };
    shift(other.bonds, bonds);
    shift(other.angles, angles);
    shift(other.dihedrals, dihedrals);
    shift(other.impropers, impropers);
}

std::string PotentialSystem::PsfText() const
{
    std::ostringstream out;
    char line[256];
    out << "PSF EXT\n\n       1 !NTITLE\n REMARKS test system\n\n";
    std::snprintf(line, sizeof(line), "%8zu !NATOM\n", atoms.size());
    out << line;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::snprintf(line, sizeof(line), "%10zu U        1        T        %-8s %-6s %10.6f %13.4f %11d\n",
                      i + 1, atoms[i].name.c_str(), atoms[i].type.c_str(), atoms[i].charge,
                      atoms[i].mass, 0);
        out << line;
    }
    auto block = [&out](const auto& list, int per_line, const char* title) {
        out << "\n" << std::string(8 - std::to_string(list.size()).size(), ' ') << list.size()
            << " " << title << "\n";
        int on_line = 0;
        for (const auto& term : list) {
            for (int i : term) {
                char number[16];
                std::snprintf(number, sizeof(number), "%10d", i + 1);
                out << number;
            }
            if (++on_line == per_line) {
                out << "\n";
                on_line = 0;
            }
        }
        if (on_line != 0) out << "\n";
    };
    block(bonds, 4, "!NBOND: bonds");
    block(angles, 3, "!NTHETA: angles");
    block(dihedrals, 2, "!NPHI: dihedrals");
    block(impropers, 2, "!NIMPHI: impropers");
    out << "\n       0 !NDON: donors\n\n\n       0 !NACC: acceptors\n\n\n       0 !NNB\n\n"
           "       0       0       0       0       0       0       0\n\n\n"
           "       1       0 !NGRP\n       0       0       0\n";
    return out.str();
}

PotentialSystem LoadFixture()
{
    ostrel::MolecularMechanicsTopology topology;
    topology.LoadFromPSF(TestDataFile("charmm/nma.psf"));
    PotentialSystem s;
    for (const auto& a : topology.GetAtoms()) s.atoms.push_back({a.name, a.type, a.charge, a.mass});
    for (const auto& b : topology.GetBonds()) s.bonds.push_back({b.first, b.second});
    for (const auto& a : topology.GetAngles())
        s.angles.push_back({std::get<0>(a), std::get<1>(a), std::get<2>(a)});
    for (const auto& d : topology.GetDihedrals())
        s.dihedrals.push_back({std::get<0>(d), std::get<1>(d), std::get<2>(d), std::get<3>(d)});
    for (const auto& d : topology.GetImpropers())
        s.impropers.push_back({std::get<0>(d), std::get<1>(d), std::get<2>(d), std::get<3>(d)});
    std::istringstream in(ReadFile(TestDataFile("charmm/nma.xyz")));
    std::string line, element;
    std::getline(in, line);
    std::getline(in, line);
    Vec3D p;
    while (in >> element >> p.x >> p.y >> p.z) s.x.push_back(p);
    return s;
}

std::string FixtureParameters()
{
    return ReadFile(TestDataFile("charmm/nma.prm"));
}

PotentialSystem FixtureBox(int copies, double spacing, unsigned seed)
{
    const PotentialSystem unit = LoadFixture();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> normal;
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(copies))));
    PotentialSystem box;
    for (int c = 0; c < copies; ++c) {
        // A random rotation from a normalised quaternion.
        double q[4] = {normal(random), normal(random), normal(random), normal(random)};
        const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double& v : q) v /= norm;
        const double w = q[0], a = q[1], b = q[2], d = q[3];
        const double R[3][3] = {{1 - 2 * (b * b + d * d), 2 * (a * b - d * w), 2 * (a * d + b * w)},
                                {2 * (a * b + d * w), 1 - 2 * (a * a + d * d), 2 * (b * d - a * w)},
                                {2 * (a * d - b * w), 2 * (b * d + a * w), 1 - 2 * (a * a + b * b)}};
        const Vec3D centre((c % side) * spacing + 0.3 * uniform(random),
                           (c / side % side) * spacing + 0.3 * uniform(random),
                           (c / side / side) * spacing + 0.3 * uniform(random));
        PotentialSystem copy = unit;
        for (Vec3D& p : copy.x)
            p = Vec3D(centre.x + R[0][0] * p.x + R[0][1] * p.y + R[0][2] * p.z,
                      centre.y + R[1][0] * p.x + R[1][1] * p.y + R[1][2] * p.z,
                      centre.z + R[2][0] * p.x + R[2][1] * p.y + R[2][2] * p.z);
        box.Append(copy);
    }
    return box;
}

void SetUp(ostrel::CHARMMPotential& potential, const TempDir& dir, const PotentialSystem& system,
           const std::string& parameters, const ostrel::CHARMMPotential::CHARMMArgs& args)
{
    ostrel::CHARMMParameterFiles params;
    params.AddFile(dir.Write("params.prm", parameters));
    ostrel::MolecularMechanicsTopology topology;
    topology.LoadFromPSF(dir.Write("system.psf", system.PsfText()));
    potential.Initialize(params, topology, args);
}

std::vector<Vec3D> Shake(const std::vector<Vec3D>& x, double amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<Vec3D> out = x;
    for (Vec3D& p : out) {
        p.x += uniform(random);
        p.y += uniform(random);
        p.z += uniform(random);
    }
    return out;
}

}  // namespace testing_support
