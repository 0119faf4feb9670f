#ifndef OSTREL_CHARMM_PAIRFORMULAS_H
#define OSTREL_CHARMM_PAIRFORMULAS_H

#include <cfloat>
#include <cmath>


namespace ostrel {

// The nonbonded pair formulas that every pair loop of the potential uses: Coulomb with its
// shift, Lennard-Jones with its switch, and the pair kernel built from them. Written without
// branches, so that a loop over pairs vectorises (every choice is a selection); derivatives
// take r, not 1/ir, so that no division is needed. G is the radial factor (1/r) dE/dr: a pair
// with difference d = x_a - x_b adds G d to a's gradient and -G d to b's.
class PairFormulas {
public:
    bool cutoff_on;
    double rcutoff2, inv_rcutoff2, rswitch2, switch_norm, switch_grad_norm, shift_grad_factor;

    // Whether the formulas give finite numbers at every distance that the pair loops pass to
    // them, with the cutoff up to twice its square (padding). False when the cutoff and switch
    // radii are so large or so small that their constants, or the switch, leave the range of a
    // double.
    bool FitDoubles() const
    {
        if (!cutoff_on) return true;
        if (!(rcutoff2 >= DBL_MIN && std::isfinite(2.0 * rcutoff2) && std::isfinite(inv_rcutoff2)))
            return false;
        const double probes[] = {0.25 * rcutoff2, rswitch2, 0.5 * (rswitch2 + rcutoff2),
                                 rcutoff2, 2.0 * rcutoff2};
        for (double r2 : probes) {
            if (!(r2 >= DBL_MIN)) continue;
            double elec, vdw, G;
            Pair<true>(1.0, 1.0, 1.0, r2, elec, vdw, G);
            if (!(std::isfinite(elec) && std::isfinite(vdw) && std::isfinite(G))) return false;
        }
        return true;
    }

    // The Coulomb shift (1 - r^2/rc^2)^2, zero beyond the cutoff; dS receives d/dr.
    double Shift(double r2, double r, double& dS) const
    {
        const bool beyond = r2 > rcutoff2;
        const double t = 1.0 - r2 * inv_rcutoff2;
        dS = beyond ? 0.0 : t * shift_grad_factor * r;
        return beyond ? 0.0 : t * t;
    }

    // The Lennard-Jones switch: 1 inside rs, the smooth step between rs and rc, zero from rc on
    // (also when rs = rc, where the step has no width); dS receives d/dr.
    double Switch(double r2, double r, double& dS) const
    {
        const bool inside = r2 < rswitch2;
        const bool outside = r2 >= rcutoff2;
        const double p = rcutoff2 - r2, q = rswitch2 - r2;
        const double sw = outside ? 0.0 : (p - 3.0 * q) * p * p * switch_norm;
        const double d_sw = outside ? 0.0 : p * q * switch_grad_norm * r;
        dS = inside ? 0.0 : d_sw;
        return inside ? 1.0 : sw;
    }

    // A/r^12 - B/r^6 from s = 1/r^2 and r6 = s^3, and its radial factor.
    static double LennardJones(double A, double B, double s, double r6, double& G)
    {
        G = 6.0 * s * (B * r6 - 2.0 * A * (r6 * r6));
        return A * (r6 * r6) - B * r6;
    }

    // The Lennard-Jones energy e_lj with radial factor g_lj, switched: energy into vdw, the
    // radial factor returned.
    double Switched(double e_lj, double g_lj, double r2, double r, double ir, double& vdw) const
    {
        double d_sw;
        const double sw = Switch(r2, r, d_sw);
        const bool inside = r2 < rswitch2;
        vdw = inside ? e_lj : e_lj * sw;
        return inside ? g_lj : g_lj * sw + e_lj * d_sw * ir;
    }

    // The pair kernel with charge product C and coefficients A, B at r^2: with the cutoff the
    // shifted Coulomb and switched Lennard-Jones energies, without it both plain. Tests no
    // cutoff itself: a pair beyond it gives exact zeros.
    template <bool Cutoff>
    void Pair(double C, double A, double B, double r2, double& elec, double& vdw,
              double& G) const
    {
        const double s = 1.0 / r2;
        const double ir = std::sqrt(s);
        const double r = r2 * ir;
        const double r6 = s * s * s;
        const double e_coul = C * ir;
        double g_lj;
        const double e_lj = LennardJones(A, B, s, r6, g_lj);
        if (!Cutoff) {
            elec = e_coul;
            vdw = e_lj;
            G = g_lj - C * ir * s;
            return;
        }
        double d_shift;
        const double shift = Shift(r2, r, d_shift);
        elec = e_coul * shift;
        const double g_coul = e_coul * (d_shift * ir - shift * s);
        G = Switched(e_lj, g_lj, r2, r, ir, vdw) + g_coul;
    }

    void Pair(double C, double A, double B, double r2, double& elec, double& vdw, double& G) const
    {
        if (cutoff_on)
            Pair<true>(C, A, B, r2, elec, vdw, G);
        else
            Pair<false>(C, A, B, r2, elec, vdw, G);
    }

    // Plain Coulomb and switched Lennard-Jones: the Ewald pairs taken whole.
    void Unshifted(double C, double A, double B, double r2, double& elec, double& vdw,
                   double& G) const
    {
        const double s = 1.0 / r2;
        const double ir = std::sqrt(s);
        elec = C * ir;
        G = SwitchedLennardJones(A, B, r2, s, ir, vdw) - C * ir * s;
    }

    // Coulomb through a screened kernel (value v and radial factor g for a unit charge
    // product) and switched Lennard-Jones: the Ewald pairs in real space.
    void Screened(double C, double A, double B, double r2, double v, double g, double& elec,
                  double& vdw, double& G) const
    {
        const double s = 1.0 / r2;
        elec = C * v;
        G = SwitchedLennardJones(A, B, r2, s, std::sqrt(s), vdw) + C * g;
    }

private:
    double SwitchedLennardJones(double A, double B, double r2, double s, double ir,
                                double& vdw) const
    {
        double g_lj;
        const double e_lj = LennardJones(A, B, s, s * s * s, g_lj);
        return Switched(e_lj, g_lj, r2, r2 * ir, ir, vdw);
    }
};

}  // namespace ostrel

#endif
