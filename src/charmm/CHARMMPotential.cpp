#include "charmm/CHARMMPotential.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>

#include <omp.h>

#include "sys/ComputationalResource.h"
#include "sys/RunStatus.h"
#include "sys/lmfprintf.h"

namespace ostrel {

namespace {

std::uint64_t PairKey(const CHARMMPotential::AtomPair& p)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.first)) << 32) |
           static_cast<std::uint32_t>(p.second);
}

CHARMMPotential::AtomPair OrderedPair(int a, int b)
{
    return CHARMMPotential::AtomPair(std::max(a, b), std::min(a, b));
}

void SortUnique(std::vector<CHARMMPotential::AtomPair>& pairs)
{
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

CHARMMPotential::LennardJonesABParam LennardJonesAB(double eps, double R)
{
    const double R2 = R * R;
    const double R6 = R2 * R2 * R2;
    return CHARMMPotential::LennardJonesABParam{eps * R6 * R6, 2.0 * eps * R6};
}

// The OpenMP thread count recorded for this process at start.
int RecordedThreadCount()
{
    const std::vector<ComputationalResource::Node>& nodes = ComputationalResource::GetNodes();
    const std::size_t rank = static_cast<std::size_t>(ComputationalResource::GetMPIRank());
    const int threads = rank < nodes.size() ? nodes[rank].omp_threads : omp_get_max_threads();
    return std::max(threads, 1);
}

std::string AtomLabel(int i, const MolecularMechanicsTopology::Atom& atom)
{
    return std::to_string(i + 1) + "(" + atom.type + ")";
}

}  // namespace

CHARMMPotential::CHARMMPotential()
    : alpha(0.0), periodic(false), box_lengths{0.0, 0.0, 0.0}, inv_box_lengths{0.0, 0.0, 0.0},
      scaling14(1.0), rcutoff(0.0), rcutoff2(0.0), inv_rcutoff2(0.0), rswitch(0.0),
      rswitch2(0.0), switch_norm(0.0), switch_grad_norm(0.0), shift_grad_factor(0.0),
      cutoff_on(false), elec_scheme(0), num_atoms(0), num_types(0), num_grad_buffers(0),
      bond_energy(0.0), angle_energy(0.0), dihedral_energy(0.0), improper_energy(0.0),
      elec_energy(0.0), vdw_energy(0.0)
{
}

void CHARMMPotential::Initialize(const CHARMMParameterFiles& params,
                                 const MolecularMechanicsTopology& topology,
                                 const CHARMMArgs& args)
{
    periodic = args.periodic;
    for (int a = 0; a < 3; ++a) {
        box_lengths[a] = args.box_lengths[a];
        inv_box_lengths[a] = 1.0 / args.box_lengths[a];
    }
    scaling14 = args.scaling14;
    rcutoff = args.rcutoff;
    rswitch = args.rswitch;
    rcutoff2 = rcutoff * rcutoff;
    inv_rcutoff2 = 1.0 / rcutoff2;
    rswitch2 = rswitch * rswitch;
    const double width = rcutoff2 - rswitch2;
    switch_norm = 1.0 / (width * width * width);
    switch_grad_norm = 12.0 * switch_norm;
    shift_grad_factor = -4.0 * inv_rcutoff2;
    cutoff_on = rcutoff >= rswitch;
    elec_scheme = args.elec_scheme;

    ExtractParameters(params, topology);
    FormNonbondedPairs();
    BuildNonbondedPairParameters();

    num_grad_buffers = RecordedThreadCount();
    grad_buffers.assign(static_cast<std::size_t>(num_grad_buffers),
                        std::vector<Vec3D>(static_cast<std::size_t>(num_atoms)));
    slot_sums.assign(static_cast<std::size_t>(num_atoms), Vec3D());
    point_cloud = PointCloud();
    neighbour_table.Clear();
    bond_energy = angle_energy = dihedral_energy = improper_energy = 0.0;
    elec_energy = vdw_energy = 0.0;
    slot_of_atom.clear();
    if (elec_scheme == 1)
        rinv_table.Build(0.5, rcutoff, alpha, 50000);
    else
        rinv_table = RInvTable();
}

void CHARMMPotential::ExtractParameters(const CHARMMParameterFiles& params,
                                        const MolecularMechanicsTopology& topology)
{
    atoms = topology.GetAtoms();
    num_atoms = static_cast<int>(atoms.size());
    auto type = [this](int i) { return atoms[i].type.c_str(); };

    bonds = topology.GetBonds();
    bond_params.clear();
    for (const Bond& b : bonds) {
        BondParam p{};
        if (!params.GetBondParam(atoms[b.first].type, atoms[b.second].type, p))
            RunStatus::ErrorTerminate("Cannot find bond parameters for %s-%s." OSTREL_AT,
                                      type(b.first), type(b.second), OSTREL_HERE);
        bond_params.push_back(p);
    }
    angles = topology.GetAngles();
    angle_params.clear();
    for (const Angle& a : angles) {
        const auto [i, j, k] = a;
        AngleParam p{};
        if (!params.GetAngleParam(atoms[i].type, atoms[j].type, atoms[k].type, p))
            RunStatus::ErrorTerminate("Cannot find angle parameters for %s-%s-%s." OSTREL_AT,
                                      type(i), type(j), type(k), OSTREL_HERE);
        angle_params.push_back(p);
    }
    dihedrals = topology.GetDihedrals();
    dihedral_params.clear();
    for (const Dihedral& d : dihedrals) {
        const auto [i, j, k, l] = d;
        std::vector<DihedralParam> terms;
        if (!params.GetDihedralParam(atoms[i].type, atoms[j].type, atoms[k].type, atoms[l].type,
                                     terms))
            RunStatus::ErrorTerminate(
                "Cannot find dihedral parameters for %s-%s-%s-%s." OSTREL_AT, type(i), type(j),
                type(k), type(l), OSTREL_HERE);
        dihedral_params.push_back(terms);
    }
    dihedral_terms.clear();
    dihedral_term_owner.clear();
    dihedral_term_first.assign(1, 0);
    for (std::size_t t = 0; t < dihedral_params.size(); ++t) {
        for (const DihedralParam& p : dihedral_params[t]) {
            dihedral_terms.push_back(DihedralTerm{p.kchi, std::cos(p.delta * Degree2Radian),
                                                  std::sin(p.delta * Degree2Radian),
                                                  p.multiplicity});
            dihedral_term_owner.push_back(static_cast<int>(t));
        }
        dihedral_term_first.push_back(static_cast<int>(dihedral_terms.size()));
    }
    impropers = topology.GetImpropers();
    improper_params.clear();
    for (const Improper& d : impropers) {
        const auto [i, j, k, l] = d;
        ImproperParam p{};
        if (!params.GetImproperParam(atoms[i].type, atoms[j].type, atoms[k].type, atoms[l].type,
                                     p))
            RunStatus::ErrorTerminate(
                "Cannot find improper parameters for %s-%s-%s-%s." OSTREL_AT, type(i), type(j),
                type(k), type(l), OSTREL_HERE);
        improper_params.push_back(p);
    }
    charges.clear();
    lj_params.clear();
    for (const MolecularMechanicsTopology::Atom& atom : atoms) {
        charges.push_back(atom.charge);
        LennardJonesParam p{};
        if (!params.GetLennardJonesParam(atom.type, p))
            RunStatus::ErrorTerminate("Cannot find Lennard-Jones parameters for %s." OSTREL_AT,
                                      atom.type.c_str(), OSTREL_HERE);
        lj_params.push_back(p);
    }
}

void CHARMMPotential::FormNonbondedPairs()
{
    excluded_pairs.clear();
    pairs14.clear();
    for (const Bond& b : bonds) excluded_pairs.push_back(OrderedPair(b.first, b.second));
    for (const Angle& a : angles)
        excluded_pairs.push_back(OrderedPair(std::get<0>(a), std::get<2>(a)));
    // The end pair of a dihedral is a 1-4 pair unless it is already a 1-2 or 1-3 pair or the
    // end pair of an earlier dihedral.
    std::unordered_set<std::uint64_t> known;
    known.reserve(excluded_pairs.size() + dihedrals.size());
    for (const AtomPair& p : excluded_pairs) known.insert(PairKey(p));
    for (const Dihedral& d : dihedrals) {
        const AtomPair p = OrderedPair(std::get<0>(d), std::get<3>(d));
        if (!known.insert(PairKey(p)).second) continue;
        excluded_pairs.push_back(p);
        pairs14.push_back(p);
    }
    SortUnique(pairs14);
    SortUnique(excluded_pairs);

    nonbonded_params.assign(static_cast<std::size_t>(num_atoms), NonbondedParam{});
#pragma omp parallel for schedule(static) num_threads(ComputationalResource::TeamFor(num_atoms))
    for (int i = 0; i < num_atoms; ++i)
        nonbonded_params[i] = NonbondedParam{SqrtCoulombConstant * charges[i],
                                             std::sqrt(-lj_params[i].epsilon), lj_params[i].rmin};

    const int num14 = static_cast<int>(pairs14.size());
    charge_products14.assign(pairs14.size(), 0.0);
    lj_ab14.assign(pairs14.size(), LennardJonesABParam{0.0, 0.0});
    const double factor = CoulombConstant * scaling14;
#pragma omp parallel for schedule(static) num_threads(ComputationalResource::TeamFor(num_atoms))
    for (int p = 0; p < num14; ++p) {
        const int a = pairs14[p].first, b = pairs14[p].second;
        charge_products14[p] = charges[a] * charges[b] * factor;
        const double eps = std::sqrt(lj_params[a].epsilon14 * lj_params[b].epsilon14);
        lj_ab14[p] = LennardJonesAB(eps, lj_params[a].rmin14 + lj_params[b].rmin14);
    }
}

void CHARMMPotential::BuildNonbondedPairParameters()
{
    std::vector<std::string> names;
    for (const MolecularMechanicsTopology::Atom& atom : atoms) names.push_back(atom.type);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    num_types = static_cast<int>(names.size());

    atom_type_index.assign(static_cast<std::size_t>(num_atoms), -1);
    std::vector<NonbondedParam> per_type(names.size());
    for (int i = 0; i < num_atoms; ++i) {
        const int t = static_cast<int>(std::lower_bound(names.begin(), names.end(), atoms[i].type) -
                                       names.begin());
        atom_type_index[i] = t;
        per_type[t] = nonbonded_params[i];
    }
    lj_ab_table.assign(names.size() * names.size(), LennardJonesABParam{0.0, 0.0});
    for (int a = 0; a < num_types; ++a)
        for (int b = 0; b < num_types; ++b)
            lj_ab_table[a * num_types + b] =
                LennardJonesAB(per_type[a].sqrt_epsilon * per_type[b].sqrt_epsilon,
                               per_type[a].half_rmin + per_type[b].half_rmin);
}

CHARMMPotential::Share CHARMMPotential::ShareOf(int count, Part part)
{
    const int base = count / part.count, extra = count % part.count, k = part.index;
    const int first = k * base + std::min(k, extra);
    return Share{first, first + base + (k < extra ? 1 : 0)};
}

void CHARMMPotential::ResetGradBuffer()
{
#pragma omp parallel for schedule(static) num_threads(Team())
    for (int b = 0; b < num_grad_buffers; ++b)
        std::fill(grad_buffers[b].begin(), grad_buffers[b].end(), Vec3D());
}

void CHARMMPotential::ReduceGradBuffer(Vec3D* grad) const
{
#pragma omp parallel num_threads(Team())
    {
#pragma omp for schedule(static)
        for (int i = 0; i < num_atoms; ++i)
            for (int b = 0; b < num_grad_buffers; ++b) grad[i] += grad_buffers[b][i];
    }
}

void CHARMMPotential::ReduceInRegion(Vec3D* grad, int parts)
{
    // For every slot the buffers are added in buffer order: the first `parts` buffers (over
    // atoms), then those of the pair parts whose slots include it (over slots); each thread takes
    // a fixed range of slots. Then the sums go to the atoms' entries of grad.
    const Share share = ComputationalResource::StaticShare(num_atoms);
    const int* atom_at = slot_of_atom.empty() ? nullptr : neighbour_table.order.data();
    Vec3D* sum = slot_sums.data();
    for (int slot = share.first; slot < share.last; ++slot) {
        const int i = atom_at ? atom_at[slot] : slot;
        Vec3D s = grad_buffers[0][i];
        for (int b = 1; b < parts; ++b) s += grad_buffers[b][i];
        sum[slot] = s;
    }
    for (std::size_t k = 0; k < pair_windows.size(); ++k) {
        const int first = pair_windows[k].first;
        const PaddedVec* g = pair_buffers[k].data();
        const int last = std::min(share.last, pair_windows[k].second);
        for (int slot = std::max(share.first, first); slot < last; ++slot)
            sum[slot] += Vec3D(g[slot - first].x, g[slot - first].y, g[slot - first].z);
    }
    for (int slot = share.first; slot < share.last; ++slot)
        grad[atom_at ? atom_at[slot] : slot] = sum[slot];
}

void CHARMMPotential::CalcMinimumImage(Vec3D& d) const
{
    double* component[3] = {&d.x, &d.y, &d.z};
    for (int a = 0; a < 3; ++a)
        if (box_lengths[a] > 0.0)  // a zero edge has no images
            *component[a] -= box_lengths[a] * RoundHalfAway(*component[a] * inv_box_lengths[a]);
}

void CHARMMPotential::GetEnergyComponents(double& bond, double& angle, double& dihedral,
                                          double& improper, double& elec, double& vdw) const
{
    bond = bond_energy;
    angle = angle_energy;
    dihedral = dihedral_energy;
    improper = improper_energy;
    elec = elec_energy;
    vdw = vdw_energy;
}

void CHARMMPotential::GetBondedAtoms(int atom, std::vector<int>& partners) const
{
    if (atom < 0 || atom >= num_atoms)
        RunStatus::ErrorTerminate("Invalid atom index \"%d\". It should be in [1, %d]." OSTREL_AT,
                                  atom + 1, num_atoms, OSTREL_HERE);
    partners.clear();
    for (const Bond& b : bonds) {
        if (b.first == atom) partners.push_back(b.second);
        if (b.second == atom) partners.push_back(b.first);
    }
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
}

void CHARMMPotential::Print() const
{
    mprintf("Atoms: %d\n", num_atoms);
    mprintf("Unit: mass - ; epsilon - kcal/mol; rmin - AA\n");
    mprintf(" %6s %8s %8s %12s %12s %12s %12s %12s %12s %12s\n", "#", "Type", "Name",
            "ResidueName", "mass", "charge", "epsilon", "rmin", "epsilon14", "rmin14");
    for (int i = 0; i < num_atoms; ++i) {
        const MolecularMechanicsTopology::Atom& a = atoms[i];
        const LennardJonesParam& lj = lj_params[i];
        mprintf(" %6d %8s %8s %12s %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f\n", i + 1,
                a.type.c_str(), a.name.c_str(), a.resname.c_str(), a.mass, charges[i], lj.epsilon,
                lj.rmin, lj.epsilon14, lj.rmin14);
    }
    mprintf("Bond terms: %d\n", static_cast<int>(bonds.size()));
    mprintf("Unit: kb - kcal/mol/AA^2; b0 - AA\n");
    mprintf(" %6s %30s %12s %12s\n", "#", "Bond", "kb", "b0");
    for (std::size_t t = 0; t < bonds.size(); ++t) {
        const std::string label =
            AtomLabel(bonds[t].first, atoms[bonds[t].first]) + "-" +
            AtomLabel(bonds[t].second, atoms[bonds[t].second]);
        mprintf(" %6d %30s %12.3f %12.3f\n", static_cast<int>(t) + 1, label.c_str(),
                bond_params[t].kb, bond_params[t].b0);
    }
    mprintf("Angle terms: %d\n", static_cast<int>(angles.size()));
    mprintf("Unit: ktheta - kcal/mol/rad^2; theta0 - Deg; kUB -  kcal/mol/AA^2; S0 - AA\n");
    mprintf(" %6s %40s %12s %12s %12s %12s\n", "#", "Angle", "ktheta", "thera0", "kUB", "S0");
    for (std::size_t t = 0; t < angles.size(); ++t) {
        const auto [i, j, k] = angles[t];
        const std::string label = AtomLabel(i, atoms[i]) + "-" + AtomLabel(j, atoms[j]) + "-" +
                                  AtomLabel(k, atoms[k]);
        const AngleParam& p = angle_params[t];
        mprintf(" %6d %40s %12.3f %12.3f %12.3f %12.3f\n", static_cast<int>(t) + 1,
                label.c_str(), p.ktheta, p.theta0, p.kUB, p.S0);
    }
    mprintf("Dihedral terms: %d\n", static_cast<int>(dihedrals.size()));
    mprintf("Unit: kchi - kcal/mol; delta - Deg\n");
    mprintf(" %6s %60s %12s %12s %5s\n", "#", "Dihedral", "kchi", "delta", "n");
    for (std::size_t t = 0; t < dihedrals.size(); ++t) {
        const auto [i, j, k, l] = dihedrals[t];
        const std::string label = AtomLabel(i, atoms[i]) + "-" + AtomLabel(j, atoms[j]) + "-" +
                                  AtomLabel(k, atoms[k]) + "-" + AtomLabel(l, atoms[l]);
        for (const DihedralParam& p : dihedral_params[t])
            mprintf(" %6d %60s %12.3f %12.3f %5d\n", static_cast<int>(t) + 1, label.c_str(),
                    p.kchi, p.delta, p.multiplicity);
    }
    mprintf("Improper terms: %d\n", static_cast<int>(impropers.size()));
    mprintf("Unit: kpsi - kcal/mol/rad^2; psi - Deg\n");
    mprintf(" %6s %60s %12s %12s\n", "#", "Improper", "kpsi", "psi0");
    for (std::size_t t = 0; t < impropers.size(); ++t) {
        const auto [i, j, k, l] = impropers[t];
        const std::string label = AtomLabel(i, atoms[i]) + "-" + AtomLabel(j, atoms[j]) + "-" +
                                  AtomLabel(k, atoms[k]) + "-" + AtomLabel(l, atoms[l]);
        mprintf(" %6d %60s %12.3f %12.3f\n", static_cast<int>(t) + 1, label.c_str(),
                improper_params[t].kpsi, improper_params[t].psi0);
    }
}

}  // namespace ostrel
