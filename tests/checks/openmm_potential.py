"""CHARMM potential against OpenMM (Reference platform, double precision).

Systems: a small molecule with every term family (tests/data/charmm/nma.*) and a grown product
of a few hundred atoms from each example (PSF and naive parameter files from the topology
writer, coordinates of the grown product). For each, the energy components and the gradient
that build/tools/potential_report prints are compared with OpenMM forces built from the same
files read by ParmEd: native forces without cutoff, and custom forces that state the shifted Coulomb,
the switched Lennard-Jones and the 1-4 and exclusion rules with cutoff. Dihedral terms of
multiplicity 0 are constants k (1 + cos delta), added by hand.
"""
import math
import os
import subprocess
import sys
import tempfile
import warnings

warnings.filterwarnings("ignore")
import numpy as np
import openmm
import openmm.unit as u

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velloquin_checks import (KCAL, bonded_forces, examples_folder, export_topology,  # noqa: E402
                              load, pair_lists, read_xyz)

COULOMB = 332.063711  # kcal/mol Angstrom / e^2, as the program uses it
TOL = 1e-6
DATA = os.environ["VELLOQUIN_TEST_DATA"]
TOOL = os.path.join(os.environ["VELLOQUIN_TOOLS"], "potential_report")
# Example, growth steps (a few hundred atoms), ring-closure distance and units with copies.
PRODUCTS = [
    ("paf-diamond", 12, 4.0, [("tetraphenylmethane.xyz", 100)]),
    ("honeycomb", 30, 3.0, [("benzene-node.xyz", 20), ("biphenyl-linker.xyz", 30)]),
]
GROUPS = ["bond", "angle", "dihedral", "improper", "elec", "vdw"]


def switch_expr(rc, rs):
    return ("select(step(rA-{rs}), ({rc2}-rA^2)^2*({rc2}+2*rA^2-3*{rs2})/({rc2}-{rs2})^3, 1)"
            .format(rc=rc, rs=rs, rc2=rc * rc, rs2=rs * rs))


def build_system(psf, scaling14, rc, rs):
    """OpenMM system in force groups 0..5 (bond, angle, dihedral, improper, elec, vdw); and the
    constant of the multiplicity-0 dihedral terms in kcal/mol."""
    system = openmm.System()
    for a in psf.atoms:
        system.addParticle(a.mass)
    forces, constant = bonded_forces(psf)
    for f in forces:
        system.addForce(f)

    excluded, pairs14 = pair_lists(psf)
    if rs > rc:  # no cutoff: native forces, one for Coulomb and one for Lennard-Jones
        for group, use_q, use_lj in ((4, True, False), (5, False, True)):
            nb = openmm.NonbondedForce()
            nb.setNonbondedMethod(openmm.NonbondedForce.NoCutoff)
            for a in psf.atoms:
                sigma = 2 * a.rmin / 2 ** (1 / 6) / 10
                nb.addParticle(a.charge if use_q else 0.0, sigma,
                               -a.epsilon * KCAL if use_lj else 0.0)
            for i, j in sorted(excluded):
                ai, aj = psf.atoms[i], psf.atoms[j]
                if (i, j) in pairs14:
                    q = ai.charge * aj.charge * scaling14 if use_q else 0.0
                    sigma = (ai.rmin_14 + aj.rmin_14) / 2 ** (1 / 6) / 10
                    eps = math.sqrt(ai.epsilon_14 * aj.epsilon_14) * KCAL if use_lj else 0.0
                    nb.addException(i, j, q, sigma, eps)
                else:
                    nb.addException(i, j, 0.0, 0.1, 0.0)
            nb.setForceGroup(group)
            system.addForce(nb)
        return system, constant

    # With cutoff: shifted Coulomb and switched Lennard-Jones, stated as custom forces.
    sw = switch_expr(rc, rs)
    cut = "step(%.17g-rA)" % rc
    elec = "%s*%.17g*C/rA*(1-rA^2/%.17g)^2; rA=10*r" % (cut, COULOMB * KCAL, rc * rc)
    vdw = "%s*%.17g*(A/rA^12-B/rA^6)*%s; rA=10*r" % (cut, KCAL, sw)
    for group, expr in ((4, elec), (5, vdw)):
        pair = openmm.CustomNonbondedForce(expr.replace("C/", "q1*q2/").replace(
            "A/", "(se1*se2*(h1+h2)^12)/").replace("B/", "(2*se1*se2*(h1+h2)^6)/"))
        for name in ("q", "se", "h"):
            pair.addPerParticleParameter(name)
        for a in psf.atoms:
            pair.addParticle([a.charge, math.sqrt(-a.epsilon), a.rmin])
        for i, j in sorted(excluded):
            pair.addExclusion(i, j)
        pair.setNonbondedMethod(openmm.CustomNonbondedForce.NoCutoff)
        pair.setForceGroup(group)
        system.addForce(pair)
        one_four = openmm.CustomBondForce(expr.replace("rA=10*r", "rA=10*r"))
        for name in ("C", "A", "B"):
            one_four.addPerBondParameter(name)
        for i, j in sorted(pairs14):
            ai, aj = psf.atoms[i], psf.atoms[j]
            eps = math.sqrt(ai.epsilon_14 * aj.epsilon_14)
            R = ai.rmin_14 + aj.rmin_14
            one_four.addBond(i, j, [ai.charge * aj.charge * scaling14, eps * R ** 12,
                                    2 * eps * R ** 6])
        one_four.setForceGroup(group)
        system.addForce(one_four)
    return system, constant


def openmm_result(psf, coords, scaling14, rc, rs):
    system, constant = build_system(psf, scaling14, rc, rs)
    context = openmm.Context(system, openmm.VerletIntegrator(0.001),
                             openmm.Platform.getPlatformByName("Reference"))
    context.setPositions(coords / 10 * u.nanometer)
    energies = {}
    for g, name in enumerate(GROUPS):
        state = context.getState(getEnergy=True, groups={g})
        energies[name] = state.getPotentialEnergy().value_in_unit(u.kilojoule_per_mole) / KCAL
    energies["dihedral"] += constant
    forces = context.getState(getForces=True).getForces(asNumpy=True)
    grad = -np.array(forces.value_in_unit(u.kilojoule_per_mole / u.nanometer)) / KCAL / 10
    return energies, grad


def ours(psf_path, prm_path, xyz_path, scaling14, rc, rs):
    out = subprocess.run([TOOL, psf_path, prm_path, xyz_path, repr(scaling14), repr(rc), repr(rs)],
                         check=True, capture_output=True, text=True).stdout
    energies, grad = {}, []
    for line in out.splitlines():
        w = line.split()
        if w[0] == "grad":
            grad.append([float(v) for v in w[1:]])
        else:
            energies[w[0]] = float(w[1])
    return energies, np.array(grad)


def compare(label, psf_path, prm_path, xyz_path, scaling14, rc, rs):
    psf = load(psf_path, prm_path)
    coords = read_xyz(xyz_path)
    e_mm, g_mm = openmm_result(psf, coords, scaling14, rc, rs)
    e_us, g_us = ours(psf_path, prm_path, xyz_path, scaling14, rc, rs)
    failed = False
    scale = max(1.0, max(abs(v) for v in e_mm.values()))
    for name in GROUPS:
        diff = abs(e_us[name] - e_mm[name])
        ok = diff <= TOL * max(abs(e_mm[name]), 1e-3 * scale)
        failed |= not ok
        print("%-28s %-9s ours %20.12f openmm %20.12f %s" %
              (label, name, e_us[name], e_mm[name], "ok" if ok else "DIFFERS"))
    gdiff = np.abs(g_us - g_mm).max()
    gscale = np.abs(g_mm).max()
    ok = gdiff <= TOL * gscale
    failed |= not ok
    print("%-28s gradient  max difference %.3e of max %.3e %s" %
          (label, gdiff, gscale, "ok" if ok else "DIFFERS"))
    return not failed


def main():
    charmm = os.path.join(DATA, "charmm")
    nma = [os.path.join(charmm, f) for f in ("nma.psf", "nma.prm", "nma.xyz")]
    cases = [
        ("nma no cutoff", nma, 1.0, 15.0, 16.0),
        ("nma no cutoff 1-4 x0.5", nma, 0.5, 15.0, 16.0),
        ("nma cutoff 4 switch 3", nma, 0.8, 4.0, 3.0),
        ("nma cutoff 3.5 switch 2.5", nma, 1.0, 3.5, 2.5),
    ]
    scratch = tempfile.TemporaryDirectory()
    for example, steps, r_intra, units in PRODUCTS:
        prefix = os.path.join(scratch.name, example)
        export_topology(prefix, 1, steps, r_intra,
                        [(os.path.join(examples_folder(), example, name), copies)
                         for name, copies in units])
        files = [prefix + ".psf", prefix + "-naive.prm", prefix + "-bonding.xyz"]
        cases.append((example + " no cutoff", files, 1.0, 15.0, 16.0))
        cases.append((example + " cutoff 12 switch 10", files, 1.0, 12.0, 10.0))
        cases.append((example + " cutoff 8 switch 5", files, 0.5, 8.0, 5.0))
    ok = all([compare(label, *files, s14, rc, rs) for label, files, s14, rc, rs in cases])
    scratch.cleanup()
    print("all components and gradients agree" if ok else "differences found")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
