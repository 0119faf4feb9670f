"""ParmEd and OpenMM read the PSF and naive parameter files of grown example products.

Each example's units are grown as its job file asks (no relaxation), and three benzenes with a
dummy atom X each (a guessed bond to an element without covalent radius, an atom without mass);
the topology tool writes the product's PSF and naive parameter files. ParmEd must assign a parameter to every bond, angle
and dihedral, and OpenMM (CharmmParameterSet, permissive: the file has no MASS lines) must build
a system whose bond, angle and torsion counts are those of the PSF file, with a finite energy.
"""
import math
import os
import sys
import tempfile
import warnings

warnings.simplefilter("ignore")

import openmm  # noqa: E402
import openmm.app as app  # noqa: E402
import parmed  # noqa: E402
from parmed.charmm import CharmmParameterSet, CharmmPsfFile  # noqa: E402
from parmed.topologyobjects import AtomType  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velloquin_checks import export_topology, grow  # noqa: E402


def nonbonded_lines(path):
    """Type -> (epsilon, Rmin/2) of the NONBONDED section."""
    values, inside = {}, False
    with open(path) as prm:
        for line in prm:
            words = line.split("!", 1)[0].split()
            if words and words[0] in ("NONBONDED", "END"):
                inside = words[0] == "NONBONDED"
            elif inside and len(words) == 4:
                values[words[0]] = (float(words[2]), float(words[3]))
    return values


def check_parmed(prefix):
    psf = CharmmPsfFile(prefix + ".psf")
    params = CharmmParameterSet()
    # Without MASS lines ParmEd knows no atom types: take them from the PSF file.
    for atom in psf.atoms:
        if atom.type not in params.atom_types:
            atom_type = AtomType(atom.type, len(params.atom_types) + 1, atom.mass,
                                 atom.atomic_number)
            params.atom_types[atom.type] = params.atom_types_str[atom.type] = atom_type
    params.read_parameter_file(prefix + "-naive.prm")
    psf.load_parameters(params)  # raises on a term without parameters
    untyped = [t for t in list(psf.bonds) + list(psf.angles) + list(psf.dihedrals)
               if t.type is None]
    assert not untyped, "ParmEd: %d terms without parameters" % len(untyped)
    assert not psf.impropers, "ParmEd: impropers in the PSF file"
    lj = nonbonded_lines(prefix + "-naive.prm")
    for atom in psf.atoms:
        epsilon, rmin = lj[atom.type]
        assert math.isclose(abs(atom.epsilon), abs(epsilon), abs_tol=1e-8), atom.type
        assert math.isclose(atom.rmin, rmin, abs_tol=1e-8), atom.type
    print("ParmEd: %d atoms, %d bonds, %d angles, %d dihedrals, all with parameters"
          % (len(psf.atoms), len(psf.bonds), len(psf.angles), len(psf.dihedrals)))
    return psf


def check_openmm(prefix, psf):
    params = app.CharmmParameterSet(prefix + "-naive.prm", permissive=True)
    system = app.CharmmPsfFile(prefix + ".psf").createSystem(params,
                                                              nonbondedMethod=app.NoCutoff)
    forces = {}
    for force in system.getForces():
        forces.setdefault(type(force).__name__, []).append(force)
    bonds = forces["HarmonicBondForce"][0].getNumBonds()
    angles = forces["HarmonicAngleForce"][0].getNumAngles()
    torsions = forces["PeriodicTorsionForce"][0].getNumTorsions()
    terms = sum(len(d.type) for d in psf.dihedrals)
    assert system.getNumParticles() == len(psf.atoms)
    assert bonds == len(psf.bonds), (bonds, len(psf.bonds))
    assert angles == len(psf.angles), (angles, len(psf.angles))
    assert torsions == terms, (torsions, terms)
    positions = [openmm.Vec3(0.3 * (i % 17), 0.3 * ((i // 17) % 17), 0.3 * (i // 289))
                 for i in range(len(psf.atoms))]
    context = openmm.Context(system, openmm.VerletIntegrator(0.001),
                             openmm.Platform.getPlatformByName("CPU"))
    context.setPositions(positions)
    energy = context.getState(getEnergy=True).getPotentialEnergy()
    assert math.isfinite(energy.value_in_unit(energy.unit))
    print("OpenMM: %d bonds, %d angles, %d torsion terms; energy finite"
          % (bonds, angles, torsions))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for example in ("paf-diamond", "honeycomb", "benzene-dummy"):
            prefix = os.path.join(tmp, example + "-relax")
            if example == "benzene-dummy":  # a dummy atom X: no covalent radius, no mass
                unit = os.path.join(os.environ["VELLOQUIN_TEST_DATA"], "units", example + ".xyz")
                export_topology(prefix, 1, 3, 4.0, [(unit, 3)])
            else:
                grow(example, prefix, 1)
            print("%s:" % example)
            psf = check_parmed(prefix)
            check_openmm(prefix, psf)
    return 0


if __name__ == "__main__":
    sys.exit(main())
