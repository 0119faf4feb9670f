"""Helpers shared by the independent checks and the OpenMM benchmark scripts.

Growth goes through build/tools/topology_export (in the folder named by VELLOQUIN_TOOLS).
"""
import math
import os
import subprocess
import tempfile

import numpy as np
import openmm
import parmed

KCAL = 4.184


def examples_folder():
    return os.path.join(os.environ["VELLOQUIN_SOURCE_DIR"], "examples")


def job_blocks(path):
    """Lower-case block name -> list of word lists, from a job file."""
    blocks, current = {}, None
    with open(path) as job:
        for line in job:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if current is None and len(words) == 1:
                current = blocks.setdefault(words[0].lower(), [])
            elif len(words) == 1 and words[0].lower() == "end":
                current = None
            elif current is not None:
                current.append(words)
    return blocks


def export_topology(prefix, seed, steps, r_intra, units):
    """Grows a product from units [(path, copies)] without relaxation (steps < 0: until no unit
    links) and writes prefix.psf, prefix-naive.prm, prefix.gjf and prefix-bonding.xyz."""
    args = [os.path.join(os.environ["VELLOQUIN_TOOLS"], "topology_export"), prefix, str(seed),
            str(steps), str(r_intra)]
    for path, copies in units:
        args += [path, str(copies)]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def grow(example, prefix, seed):
    """export_topology for an example's units, steps and ring-closure distance from its job."""
    folder = os.path.join(examples_folder(), example)
    blocks = job_blocks(os.path.join(folder, "job.inp"))
    settings = {w[0].lower(): w[1] for w in blocks.get("grow", [])}
    units = [(os.path.join(folder, w[0]), w[1]) for w in blocks["unit"]]
    export_topology(prefix, seed, settings.get("num_steps", "-1"),
                    settings.get("r_intra", "4.0"), units)


def load(psf_path, prm_path):
    """ParmEd structure with parameters; atom types get masses from the PSF first."""
    psf = parmed.charmm.CharmmPsfFile(psf_path)
    masses = {}
    for a in psf.atoms:
        masses.setdefault(a.type, a.mass)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "with-masses.prm")
        with open(path, "w") as f:
            f.write("* masses\n*\nATOMS\n")
            for t, m in masses.items():
                f.write("MASS -1 %s %.4f\n" % (t, m))
            f.write("\n" + open(prm_path).read())
        psf.load_parameters(parmed.charmm.CharmmParameterSet(path))
    return psf


def read_xyz(path):
    """Coordinates (Angstrom) of the first frame of an XYZ file, as an n x 3 array."""
    lines = open(path).read().splitlines()
    n = int(lines[0].split()[0])
    return np.array([[float(v) for v in l.split()[1:4]] for l in lines[2:2 + n]])


def pair_lists(psf):
    """Excluded pairs (1-2, 1-3, 1-4) and the 1-4 pairs, as sets of (i, j) with i < j."""
    key = lambda a, b: (min(a, b), max(a, b))
    near = {key(b.atom1.idx, b.atom2.idx) for b in psf.bonds}
    near |= {key(a.atom1.idx, a.atom3.idx) for a in psf.angles}
    ends = {key(d.atom1.idx, d.atom4.idx) for d in psf.dihedrals}
    pairs14 = ends - near
    return near | pairs14, pairs14


def bonded_forces(psf):
    """OpenMM forces of the bonded terms in kJ/mol and nm, in force groups 0 (bonds), 1 (angles
    and Urey-Bradley), 2 (dihedrals) and 3 (impropers); and the constant of the
    multiplicity-0 dihedral terms, k (1 + cos delta) in kcal/mol, that no force carries."""
    bonds = openmm.HarmonicBondForce()
    for b in psf.bonds:
        bonds.addBond(b.atom1.idx, b.atom2.idx, b.type.req / 10, 2 * b.type.k * KCAL * 100)
    bonds.setForceGroup(0)
    angles = openmm.HarmonicAngleForce()
    for a in psf.angles:
        angles.addAngle(a.atom1.idx, a.atom2.idx, a.atom3.idx, math.radians(a.type.theteq),
                        2 * a.type.k * KCAL)
    angles.setForceGroup(1)
    ub = openmm.HarmonicBondForce()
    for b in psf.urey_bradleys:
        ub.addBond(b.atom1.idx, b.atom2.idx, b.type.req / 10, 2 * b.type.k * KCAL * 100)
    ub.setForceGroup(1)
    torsions = openmm.PeriodicTorsionForce()
    constant = 0.0
    for d in psf.dihedrals:
        for t in d.type:
            if t.per == 0:
                constant += t.phi_k * (1 + math.cos(math.radians(t.phase)))
            else:
                torsions.addTorsion(d.atom1.idx, d.atom2.idx, d.atom3.idx, d.atom4.idx, t.per,
                                    math.radians(t.phase), t.phi_k * KCAL)
    torsions.setForceGroup(2)
    impropers = openmm.CustomTorsionForce(
        "k*dt^2; dt = min(da, 2*pi-da); da = abs(theta-theta0); pi = %.17g" % math.pi)
    impropers.addPerTorsionParameter("k")
    impropers.addPerTorsionParameter("theta0")
    for i in psf.impropers:
        impropers.addTorsion(i.atom1.idx, i.atom2.idx, i.atom3.idx, i.atom4.idx,
                             [i.type.psi_k * KCAL, math.radians(i.type.psi_eq)])
    impropers.setForceGroup(3)
    return [bonds, angles, ub, torsions, impropers], constant
