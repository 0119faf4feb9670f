#ifndef OSTREL_CHARMM_CHARMMPOTENTIAL_H
#define OSTREL_CHARMM_CHARMMPOTENTIAL_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "charmm/CHARMMParameterFiles.h"
#include "charmm/MolecularMechanicsTopology.h"
#include "charmm/NeighbourTable.h"
#include "charmm/PairFormulas.h"
#include "charmm/PointCloud.h"
#include "charmm/RInvTable.h"
#include "geometry/Vec3D.h"
#include "sys/ComputationalResource.h"

namespace ostrel {

// The CHARMM force field of one system: bonds, angles with Urey-Bradley terms, proper
// dihedrals, impropers, Coulomb and Lennard-Jones pairs. Energies in kcal/mol, lengths in
// Angstrom; gradients are dE/dx in kcal/mol/Angstrom.
class CHARMMPotential {
public:
    // Force-field settings, filled from the job file's "charmm" block.
    class CHARMMArgs {
    public:
        CHARMMArgs();
        ~CHARMMArgs() {}
        void Set(const std::vector<std::string>& lines);

        std::string spare_text;
        std::vector<std::string> spare_list;
        double scaling14;    // scale of the 1-4 electrostatic pair energies
        double rcutoff;      // nonbonded cutoff, Angstrom
        double rswitch;      // start of the Lennard-Jones switching, Angstrom
        bool periodic;
        double box_lengths[3];  // Angstrom
        int elec_scheme;        // 0 cutoff, 1 particle mesh Ewald
        int num_grids[3];
    };

    struct NonbondedParam {
        double scaled_charge;  // charge times sqrt(332.063711)
        double sqrt_epsilon;   // sqrt(-epsilon)
        double half_rmin;      // Rmin/2, Angstrom
    };
    // E = A/r^12 - B/r^6.
    struct LennardJonesABParam {
        double A;
        double B;
    };

    typedef CHARMMParameterFiles::BondParam BondParam;
    typedef CHARMMParameterFiles::AngleParam AngleParam;
    typedef CHARMMParameterFiles::DihedralParam DihedralParam;
    typedef CHARMMParameterFiles::ImproperParam ImproperParam;
    typedef CHARMMParameterFiles::LennardJonesParam LennardJonesParam;
    typedef MolecularMechanicsTopology::Bond Bond;
    typedef MolecularMechanicsTopology::Angle Angle;
    typedef MolecularMechanicsTopology::Dihedral Dihedral;
    typedef MolecularMechanicsTopology::Improper Improper;
    typedef std::pair<int, int> AtomPair;  // (larger index, smaller index)
    // A position or gradient entry of the listed-pair loop: x, y, z and a zero, one 256-bit
    // vector (zeros when value-initialised).
    struct alignas(32) PaddedVec {
        double x, y, z, w;
    };

    static constexpr double Degree2Radian = 0.017453292519943295;
    static constexpr double CoulombConstant = 332.063711;           // kcal/mol Angstrom / e^2
    static constexpr double SqrtCoulombConstant = 18.22261537211385;
    static constexpr double NeighbourSkin = 2.5;                     // Angstrom
    // The listed-pair loop takes the pairs of the table within the cutoff plus this margin,
    // pruned again when an atom has moved more than half of it (Angstrom).
    static constexpr double PruneMargin = 1.0;

    CHARMMPotential();
    ~CHARMMPotential() {}

    void Initialize(const CHARMMParameterFiles& params, const MolecularMechanicsTopology& topology,
                    const CHARMMArgs& args);
    // Total energy; grad receives dE/dx of all num_atoms atoms.
    double CalcEnergyGrad(const Vec3D* x, Vec3D* grad);
    void GetEnergyComponents(double& bond, double& angle, double& dihedral, double& improper,
                             double& elec, double& vdw) const;
    int GetNumAtoms() const { return num_atoms; }
    const std::vector<double>& GetCharges() const { return charges; }
    void GetBondedAtoms(int atom, std::vector<int>& partners) const;
    void Print() const;

    void ExtractParameters(const CHARMMParameterFiles& params,
                           const MolecularMechanicsTopology& topology);
    void FormNonbondedPairs();
    void BuildNonbondedPairParameters();
    void ResetGradBuffer();
    void ReduceGradBuffer(Vec3D* grad) const;
    void CalcMinimumImage(Vec3D& d) const;

    // Bonded families; each adds its gradient into grad and returns and stores its energy.
    double CalcBondEnergyGrad(const Vec3D* x, Vec3D* grad);
    double CalcAngleEnergyGrad(const Vec3D* x, Vec3D* grad);
    double CalcDihedralEnergyGrad(const Vec3D* x, Vec3D* grad);
    double CalcImproperEnergyGrad(const Vec3D* x, Vec3D* grad);

    // Nonbonded terms of the selected electrostatics scheme; stores both energies, adds the
    // gradient. Each loop below adds its energies to the stored pair and its gradient into
    // grad, through the per-thread buffers, which it resets before and reduces after its loop.
    double CalcNonbondedEnergyGrad(const Vec3D* x, Vec3D* grad);
    double CalcCutoffNonbondedEnergyGradFor14AndBondedPairs(const Vec3D* x, Vec3D* grad);
    double CalcCutoffNonbondedEnergyGradForAllPairsWithCutoff(const Vec3D* x, Vec3D* grad);
    double CalcCutoffNonbondedEnergyGradForAllPairsWithoutCutoff(const Vec3D* x, Vec3D* grad);
    // The pair kernel: energies and the radial factor G = (1/r) dE/dr.
    void CalcCutoffNonbondedEnergyGradWithCAB(double C, double A, double B, double r2,
                                              double& elec, double& vdw, double& G) const;
    double ShiftF(double r2, double ir, double& dS) const;
    double SwitchF(double r2, double ir, double& dS) const;
    // The row kernel of the pair loops with the cutoff, as they run it on the active vector unit:
    // over m pairs (m a multiple of eight) at the squared distances R2, G per pair and the
    // energies summed. The listed pairs' form reads each partner's charge Q and type, with the
    // row's charge qi and its coefficients by type A_row, B_row; the form of the 1-4 and excluded
    // pairs takes each pair's charge product C and coefficients A, B.
    void RowKernel(int m, const int* partner, const double* R2, double qi, const double* Q,
                   const int* type, const double* A_row, const double* B_row, double* G,
                   double& elec, double& vdw) const;
    void RowKernel(int m, const double* C, const double* A, const double* B, const double* R2,
                   double* G, double& elec, double& vdw) const;

    // Ewald real-space terms (electrostatics scheme 1), loops as above; no run calls them.
    double CalcEwaldNonbondedEnergyGradFor14AndBondedPairs(const Vec3D* x, Vec3D* grad);
    double CalcEwaldShortNonbondedEnergyGradForAllPairs(const Vec3D* x, Vec3D* grad);
    void CalcEwaldAllRangeNonbondedEnergyGradWithCAB(double C, double A, double B, double r2,
                                                     double& elec, double& vdw,
                                                     double& G) const;
    void CalcEwaldShortNonbondedEnergyGradWithCAB(double C, double A, double B, double r2,
                                                  double& elec, double& vdw, double& G) const;

    // Read access for tests and tools.
    const std::vector<AtomPair>& GetExcludedPairs() const { return excluded_pairs; }
    const std::vector<AtomPair>& GetPairs14() const { return pairs14; }
    const std::vector<double>& GetChargeProducts14() const { return charge_products14; }
    const std::vector<LennardJonesABParam>& GetLennardJonesAB14() const { return lj_ab14; }
    const std::vector<NonbondedParam>& GetNonbondedParams() const { return nonbonded_params; }
    const std::vector<int>& GetAtomTypeIndex() const { return atom_type_index; }
    int GetNumTypes() const { return num_types; }
    const std::vector<LennardJonesABParam>& GetLennardJonesABTable() const { return lj_ab_table; }
    const RInvTable& GetRInvTable() const { return rinv_table; }
    bool IsCutoffOn() const { return cutoff_on; }
    double GetCutoff() const { return rcutoff; }
    double GetSwitchRadius() const { return rswitch; }
    // Whether the switch and shift functions of the cutoff are finite numbers at every distance
    // within it (false for radii whose constants overflow or underflow a double).
    bool CutoffFitsDoubles() const { return Formulas().FitDoubles(); }
    double GetSwitchNorm() const { return switch_norm; }
    double GetShiftGradFactor() const { return shift_grad_factor; }
    int GetNumGradBuffers() const { return num_grad_buffers; }
    // The Ewald splitting parameter of scheme 1, 1/Angstrom; takes effect at Initialize.
    double GetAlpha() const { return alpha; }
    void SetAlpha(double value) { alpha = value; }

private:
    // The pair formulas with this potential's cutoff constants.
    PairFormulas Formulas() const
    {
        return PairFormulas{cutoff_on,  rcutoff2,         inv_rcutoff2,     rswitch2,
                            switch_norm, switch_grad_norm, shift_grad_factor};
    }
    // The charge product and Lennard-Jones coefficients of the atoms a and b.
    void NormalCoefficients(int a, int b, double& C, double& A, double& B) const
    {
        const LennardJonesABParam& ab =
            lj_ab_table[atom_type_index[a] * num_types + atom_type_index[b]];
        C = nonbonded_params[a].scaled_charge * nonbonded_params[b].scaled_charge;
        A = ab.A;
        B = ab.B;
    }
    // Those of pair p of a pair list: a 1-4 pair (own14, the list is pairs14) has its own
    // values, an excluded pair the normal ones.
    void Coefficients(const std::vector<AtomPair>& pairs, int p, bool own14, double& C, double& A,
                      double& B) const
    {
        if (!own14) return NormalCoefficients(pairs[p].first, pairs[p].second, C, A, B);
        C = charge_products14[p];
        A = lj_ab14[p].A;
        B = lj_ab14[p].B;
    }
    // Adds G d to the first atom's buffer entry and subtracts it from the second's.
    static void AddPairGradient(Vec3D& ga, Vec3D& gb, double G, const Vec3D& d)
    {
        ga += G * d;
        gb -= G * d;
    }

    // The work of an evaluation is cut into parts, each with its own gradient buffer, and the
    // threads of a region take whole parts as they come free: part `index` of `count` takes a
    // fixed share of the terms of a family (the same share on every call). A part's sums and
    // gradient do not depend on the thread that computes it, and parts are added in part order,
    // so that an evaluation repeats bit for bit at a thread count.
    struct Part {
        int index;
        int count;
    };
    typedef ComputationalResource::Share Share;
    // The share of a part of count items of about equal cost: a static schedule over the parts.
    static Share ShareOf(int count, Part part);
    // The loops of one part: each adds its gradient into g, the part's buffer, and returns or adds
    // the part's energy sums.
    double BondTerms(const Vec3D* x, Vec3D* g, Part part) const;
    double AngleTerms(const Vec3D* x, Vec3D* g, Part part) const;
    double DihedralTerms(const Vec3D* x, Vec3D* g, Part part) const;
    double ImproperTerms(const Vec3D* x, Vec3D* g, Part part) const;
    template <class Torsions, class Terms>
    double TorsionFrame(const Torsions& list, const Vec3D* x, Vec3D* g, Part part,
                        Terms terms) const;
    void Pair14Terms(const Vec3D* x, Vec3D* g, Part part, double& elec, double& vdw) const;
    void ExcludedPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec, double& vdw) const;
    // The pairs of a list with sign times their kernel: 1-4 values, or the normal ones.
    void PairListTerms(const std::vector<AtomPair>& pairs, bool own14, double sign,
                       const Vec3D* x, Vec3D* g, Part part, double& elec, double& vdw) const;
    // Copies the positions into the spatial order, for the listed pairs; a worksharing loop
    // when called inside a parallel region.
    void GatherSortedPositions(const Vec3D* x);
    // The listed points of row p within sqrt(cut2), in list order, with their squared distances
    // (nearest image when periodic); returns their count. Writes up to seven entries past it.
    int FilterRow(int p, const int* list, int len, double cut2, double* r2_all, int* partner,
                  double* R2) const;
    // Prunes the pair table to the pairs within the cutoff plus PruneMargin, when the table is new
    // or an atom has moved more than half the margin since the last prune (as the positions'
    // gather found); a worksharing loop when called inside a parallel region.
    void PruneTable();
    // g holds the buffer slots from offset on; the pairs of the pruned table.
    void ListedPairTerms(PaddedVec* g, int offset, Part part, double& elec, double& vdw) const;
    void AllPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec, double& vdw) const;
    void BondedPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec, double& vdw) const;
    void ListedPairLoop(const Vec3D* x, Vec3D* g, Part part, double& elec, double& vdw) const;
    // A part's chunks of the pair table: consecutive chunks of about equal work (listed pairs
    // and rows), from the work counted at each table build.
    Share ChunkShare(Part part) const;
    // The listed pairs within the cutoff with a scalar kernel, the difference reduced to the
    // nearest image when image is set.
    typedef void (CHARMMPotential::*PairKernel)(double, double, double, double, double&, double&,
                                                double&) const;
    void TablePairTerms(PairKernel kernel, bool image, Vec3D* g, Part part, double& elec,
                        double& vdw) const;
    void EwaldBondedPairTerms(const Vec3D* x, Vec3D* g, Part part, double& elec,
                              double& vdw) const;
    void EwaldListedPairLoop(const Vec3D* x, Vec3D* g, Part part, double& elec,
                             double& vdw) const;
    // One bonded family alone: buffers reset, its parts on the team, buffers reduced into grad.
    typedef double (CHARMMPotential::*BondedLoop)(const Vec3D*, Vec3D*, Part) const;
    double RunFamily(BondedLoop terms, const Vec3D* x, Vec3D* grad);
    // One pair loop alone: buffers reset, its parts on the team adding to the stored energies,
    // buffers reduced into grad; returns the sum of the stored energies.
    typedef void (CHARMMPotential::*PairLoop)(const Vec3D*, Vec3D*, Part, double&,
                                              double&) const;
    double RunPairLoop(PairLoop terms, const Vec3D* x, Vec3D* grad);
    // The nonbonded loops of the cutoff scheme for one part, the listed or all pairs only when
    // all_pairs is set; adds the part's sums.
    void NonbondedTerms(const Vec3D* x, Vec3D* g, Part part, bool all_pairs, double& elec,
                        double& vdw);
    // The gradient of an evaluation: for each slot, the first `parts` buffers and the pair parts'
    // buffers that reach it, summed in buffer order, into the atom's entry of grad; inside the
    // region, by every thread.
    void ReduceInRegion(Vec3D* grad, int parts);
    // The threads of the potential's regions: as many as the buffers allow, fewer for small
    // systems.
    int Team() const
    {
        return std::min(num_grad_buffers, ComputationalResource::TeamFor(num_atoms));
    }
    // An evaluation on T threads has T parts of the bonded terms with the 1-4 and excluded
    // pairs, each with a buffer of grad_buffers over all atoms, and PairPartsPerThread T parts
    // of the pair table, each with a buffer of pair_buffers over the slots its pairs reach (one
    // thread: one part of all).
    static const int PairPartsPerThread = 8;
    int PairPartsFor(int team) const { return team > 1 ? PairPartsPerThread * team : 1; }
    // Sets the slots that the pair parts reach, when the table or the part count has changed.
    void SetPairWindows(int parts);
    // Part k of the pair table reaches the buffer slots pair_windows[k].first .. second - 1.
    std::vector<std::pair<int, int> > pair_windows;
    std::vector<std::vector<PaddedVec> > pair_buffers;
    // Per-part sums added in part order, so that the total is the same on every call.
    static double SumInOrder(const std::vector<double>& sums)
    {
        double total = 0.0;
        for (double s : sums) total += s;
        return total;
    }
    // With the cutoff the pair table leaves the excluded pairs out (their terms would be added
    // and removed again); the Ewald loops take them from the table.
    bool TableLeavesOutExcluded() const { return elec_scheme == 0 && cutoff_on; }
    // Rebuilds the spatially sorted pair table when atoms have moved far enough, or at once when
    // due is set (a check has found the build due); the pair buffers' slots then follow the new
    // order.
    void UpdateNeighbourTable(const Vec3D* x, bool due = false);
    void SortAtomData();
    // An evaluation's terms on team threads in one parallel region, which begins, with
    // check_table set, with the pair table's rebuild check; false, with nothing evaluated, when
    // the table must be rebuilt first.
    bool EvaluateInRegion(const Vec3D* x, Vec3D* grad, int team, bool listed, bool check_table);
    // The difference x_a - x_b, reduced to the nearest image when periodic.
    Vec3D Difference(const Vec3D& a, const Vec3D& b) const
    {
        Vec3D d(a.x - b.x, a.y - b.y, a.z - b.z);
        if (periodic) CalcMinimumImage(d);
        return d;
    }

    double alpha;
    // Keeps the positions of the last neighbour-list build, for the table below.
    PointCloud point_cloud;
    bool periodic;
    double box_lengths[3];
    double inv_box_lengths[3];
    double scaling14;
    double rcutoff;
    double rcutoff2;
    double inv_rcutoff2;
    double rswitch;
    double rswitch2;
    double switch_norm;
    double switch_grad_norm;
    double shift_grad_factor;
    bool cutoff_on;
    int elec_scheme;
    int num_atoms;
    std::vector<MolecularMechanicsTopology::Atom> atoms;
    std::vector<Bond> bonds;
    std::vector<BondParam> bond_params;
    std::vector<Angle> angles;
    std::vector<AngleParam> angle_params;
    std::vector<Dihedral> dihedrals;
    std::vector<std::vector<DihedralParam> > dihedral_params;
    // The dihedrals' terms in one array, dihedral t's at dihedral_term_first[t] .. [t + 1] - 1,
    // each with the cosine and sine of its phase; dihedral_term_owner gives each term's
    // dihedral.
    struct DihedralTerm {
        double kchi, cos_delta, sin_delta;
        int multiplicity;
    };
    std::vector<DihedralTerm> dihedral_terms;
    std::vector<int> dihedral_term_first, dihedral_term_owner;
    std::vector<Improper> impropers;
    std::vector<ImproperParam> improper_params;
    std::vector<double> charges;
    std::vector<LennardJonesParam> lj_params;
    std::vector<AtomPair> excluded_pairs;
    std::vector<AtomPair> pairs14;
    std::vector<double> charge_products14;
    std::vector<LennardJonesABParam> lj_ab14;
    std::vector<NonbondedParam> nonbonded_params;
    std::vector<int> atom_type_index;
    int num_types;
    std::vector<LennardJonesABParam> lj_ab_table;
    RInvTable rinv_table;
    // One buffer per thread, over atoms (the bonded terms' atoms lie close in index, not in
    // the spatial order), and the sums of an evaluation's buffers over slots.
    std::vector<std::vector<Vec3D> > grad_buffers;
    std::vector<Vec3D> slot_sums;
    int num_grad_buffers;
    double bond_energy;
    double angle_energy;
    double dihedral_energy;
    double improper_energy;
    double elec_energy;
    double vdw_energy;

    // The listed pair loops work on atoms in a spatial order: the table lists each pair within
    // cutoff + skin once (see TableLeavesOutExcluded), in sorted positions; the per-atom data
    // below follow that order.
    NeighbourTable neighbour_table;
    std::vector<int> slot_of_atom;          // atom -> sorted position (empty: identity)
    std::vector<double> sorted_x, sorted_y, sorted_z;
    std::vector<PaddedVec> sorted_points;   // the same positions, each in one vector
    std::vector<double> sorted_charges;     // scaled charges
    std::vector<int> sorted_types;          // atom_type_index
    std::vector<double> table_A, table_B;   // lj_ab_table split into its two coefficients
    std::size_t longest_row = 0;            // longest row of the table
    std::vector<std::int64_t> chunk_work;   // work of the chunks before each chunk, and in all
    std::vector<int> chunk_lowest;          // lowest partner of each chunk
    bool windows_stale = true;              // the pair windows predate the table
    // The table's chunks pruned to the cutoff plus PruneMargin, and the sorted positions at the
    // prune; due when the table is new or an atom has moved too far since.
    std::vector<NeighbourTable::Chunk> pruned_chunks;
    std::vector<double> pruned_x, pruned_y, pruned_z;
    bool prune_due = true;

    // Each part's energy sums of the last evaluation: bond, angle, dihedral, improper,
    // electrostatic, van der Waals.
    struct PartEnergies {
        double terms[6];
    };
    std::vector<PartEnergies> part_energies;
};

}  // namespace ostrel

#endif
