"""ASE reads the Gaussian input and Open Babel the bonding XYZ of grown example products.

The topology tool writes, besides the PSF file, a Gaussian input with connectivity and an XYZ
file followed by a connectivity block. ASE (format "gaussian-in") must read the same atoms as
the PSF file names, at the coordinates that Open Babel reads from the coordinate block of the
bonding XYZ (obabel -ixyz -l 1); both connectivity blocks must name every bond of the PSF file
exactly once, with a bond order of an aromatic or single bond. Gaussian reads its input up to a
blank line after the connectivity block: the Gaussian input ends with one.
"""
import os
import subprocess
import sys
import tempfile
import warnings

warnings.simplefilter("ignore")

import ase.io  # noqa: E402
import numpy  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from velloquin_checks import grow  # noqa: E402


def psf_atoms_and_bonds(path):
    with open(path) as psf:
        lines = psf.read().split("\n")
    start = next(i for i, line in enumerate(lines) if "!NATOM" in line)
    natom = int(lines[start].split()[0])
    names = [lines[start + 1 + i].split()[4] for i in range(natom)]
    start = next(i for i, line in enumerate(lines) if "!NBOND" in line)
    numbers = []
    for line in lines[start + 1:]:
        if not line.strip():
            break
        numbers += [int(word) for word in line.split()]
    return names, sorted(tuple(sorted(numbers[k:k + 2])) for k in range(0, len(numbers), 2))


def connectivity(lines, natom):
    """Bonds (lower, higher number) with their orders from connectivity lines."""
    assert len(lines) == natom, (len(lines), natom)
    bonds = {}
    for i, line in enumerate(lines):
        words = line.split()
        assert int(words[0]) == i + 1 and line.endswith(" "), line
        for k in range(1, len(words), 2):
            j, order = int(words[k]), float(words[k + 1])
            assert j > i + 1 and (i + 1, j) not in bonds, line
            bonds[(i + 1, j)] = order
    return bonds


def check(prefix):
    names, psf_bonds = psf_atoms_and_bonds(prefix + ".psf")
    natom = len(names)

    gaussian = ase.io.read(prefix + ".gjf", format="gaussian-in")
    assert gaussian.get_chemical_symbols() == names
    babel = subprocess.run(["obabel", "-ixyz", prefix + "-bonding.xyz", "-l", "1", "-oxyz"],
                           check=True, capture_output=True, text=True).stdout.split("\n")
    assert int(babel[0]) == natom
    babel_atoms = [line.split() for line in babel[2:2 + natom]]
    assert [a[0] for a in babel_atoms] == names
    babel_positions = numpy.array([[float(x) for x in a[1:4]] for a in babel_atoms])
    assert numpy.abs(babel_positions - gaussian.positions).max() < 1e-5

    with open(prefix + ".gjf") as gjf:
        gjf_lines = gjf.read().split("\n")
    assert gjf_lines[-2:] == ["", ""]  # a blank line closes the connectivity block
    gjf_bonds = connectivity(gjf_lines[6 + natom:-2], natom)
    with open(prefix + "-bonding.xyz") as xyz:
        xyz_lines = xyz.read().split("\n")
    assert xyz_lines[2 + natom] == ""
    xyz_bonds = connectivity(xyz_lines[3 + natom:-1], natom)
    assert gjf_bonds == xyz_bonds
    assert sorted(gjf_bonds) == psf_bonds
    assert set(gjf_bonds.values()) <= {1.0, 1.5}, set(gjf_bonds.values())
    print("%d atoms read alike by ASE and Open Babel; %d bonds named once"
          % (natom, len(gjf_bonds)))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for example in ("paf-diamond", "honeycomb"):
            prefix = os.path.join(tmp, example)
            grow(example, prefix, 7)
            print("%s: " % example, end="")
            check(prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
