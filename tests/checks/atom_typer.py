"""The atom typer's score rows and names against an independent NumPy computation.

Real molecules come from SMILES through Open Babel (explicit hydrogens); their ring sizes follow
the rule the weights were trained with. The NumPy forward pass and name choice of
scripts/train-typer.py run on the weights parsed from the committed generated source, and
build/tools/type_atoms runs the program's typer on the same graphs. Last, the script's
"--evaluate" mode scores a small topology text, and its count must match the program's names.
"""

import importlib.util
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

SOURCE_DIR = os.environ["VELLOQUIN_SOURCE_DIR"]
TOOL = os.path.join(os.environ["VELLOQUIN_TOOLS"], "type_atoms")

spec = importlib.util.spec_from_file_location(
    "train_typer", os.path.join(SOURCE_DIR, "scripts", "train-typer.py"))
typer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(typer)

MOLECULES = [
    ("caffeine", "Cn1cnc2c1c(=O)n(C)c(=O)n2C"),
    ("aspirin", "CC(=O)Oc1ccccc1C(=O)O"),
    ("paracetamol", "CC(=O)Nc1ccc(O)cc1"),
    ("nicotine", "CN1CCCC1c1cccnc1"),
    ("uracil", "O=c1cc[nH]c(=O)[nH]1"),
    ("indole", "c1ccc2[nH]ccc2c1"),
    ("methionine", "CSCCC(N)C(=O)O"),
    ("fluoxetine", "CNCCC(Oc1ccc(cc1)C(F)(F)F)c1ccccc1"),
    ("4-chlorophenol", "Oc1ccc(Cl)cc1"),
    ("4-bromoanisole", "COc1ccc(Br)cc1"),
    ("iodobenzene", "Ic1ccccc1"),
    ("trimethyl phosphate", "COP(=O)(OC)OC"),
    ("phenylboronic acid", "OB(O)c1ccccc1"),
    ("sulfanilamide", "Nc1ccc(cc1)S(N)(=O)=O"),
    ("tetrahydrofuran", "C1CCOC1"),
    ("sodium acetate", "CC(=O)[O-].[Na+]"),
]


# Residues in CGenFF topology form: ethanol, chlorobenzene with a lone pair, a sodium ion.
TOPOLOGY = """\
MASS  -1  HGA2       1.00800 H
MASS  -1  HGA3       1.00800 H
MASS  -1  HGP1       1.00800 H
MASS  -1  HGR61      1.00800 H
MASS  -1  CG2R61    12.01100 C
MASS  -1  CG321     12.01100 C
MASS  -1  CG331     12.01100 C
MASS  -1  OG311     15.99940 O
MASS  -1  CLGR1     35.45300 Cl
MASS  -1  SOD       22.98977 Na
MASS  -1  LPH        0.00000 X
RESI ETOH          0.00 ! ethanol
GROUP
ATOM C1   CG331   -0.27
ATOM C2   CG321    0.05
ATOM O    OG311   -0.65
ATOM H11  HGA3     0.09
ATOM H12  HGA3     0.09
ATOM H13  HGA3     0.09
ATOM H21  HGA2     0.09
ATOM H22  HGA2     0.09
ATOM HO   HGP1     0.42
BOND C1 C2  C2 O  O HO
BOND C1 H11  C1 H12  C1 H13  C2 H21  C2 H22
RESI CLBZ          0.00 ! chlorobenzene
GROUP
ATOM C1   CG2R61   0.00
ATOM C2   CG2R61  -0.115
ATOM C3   CG2R61  -0.115
ATOM C4   CG2R61  -0.115
ATOM C5   CG2R61  -0.115
ATOM C6   CG2R61  -0.115
ATOM CL   CLGR1   -0.10
ATOM LP   LPH      0.05
ATOM H2   HGR61    0.115
ATOM H3   HGR61    0.115
ATOM H4   HGR61    0.115
ATOM H5   HGR61    0.115
ATOM H6   HGR61    0.115
BOND C1 C2  C3 C4  C5 C6  C1 CL
DOUBLE C2 C3  C4 C5  C6 C1
BOND C2 H2  C3 H3  C4 H4  C5 H5  C6 H6
LONEPAIR COLINEAR LP CL C1 DIST 1.64
RESI SOD           1.00 ! sodium ion
ATOM SOD  SOD      1.00
END
"""


def check_evaluate(workdir):
    """The script's count of correctly typed atoms against the program's names."""
    path = os.path.join(workdir, "small.rtf")
    with open(path, "w") as f:
        f.write(TOPOLOGY)
    out = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "scripts", "train-typer.py"),
                          "--evaluate", path], capture_output=True, text=True, check=True)
    last = out.stdout.splitlines()[-1]
    cases, truth = [], []
    for mol in typer.molecules_of(path):
        if all(z in typer.TYPE_TABLES for z in mol.elements):
            edges = [(i, j) for i, p in enumerate(mol.neighbours) for j in p]
            cases.append((mol.name, mol.elements,
                          typer.RING_RULES[rule_name](mol.elements, mol.neighbours), edges))
            truth.append(mol.types)
    right = sum(name == true for result, types in zip(run_tool(cases), truth)
                for (name, _), true in zip(result, types))
    expected = "typed correctly: %d of 21 atoms (%.2f%%)" % (right, 100.0 * right / 21)
    print("--evaluate on a small topology text: %s" % last)
    return [] if last == expected else ["--evaluate ends with %r, expected %r" % (last, expected)]


def from_smiles(smiles, workdir):
    """Atomic numbers and bonds (0-based pairs) of a SMILES string, hydrogens explicit."""
    path = os.path.join(workdir, "mol.mol")
    subprocess.run(["obabel", "-:" + smiles, "-h", "-omol", "-O", path], check=True,
                   capture_output=True)
    lines = open(path).read().splitlines()
    num_atoms, num_bonds = int(lines[3][0:3]), int(lines[3][3:6])
    symbols = [line.split()[3] for line in lines[4:4 + num_atoms]]
    bonds = [(int(line[0:3]) - 1, int(line[3:6]) - 1)
             for line in lines[4 + num_atoms:4 + num_atoms + num_bonds]]
    return [typer.ATOMIC_NUMBERS[s] for s in symbols], bonds


def graphs(workdir):
    """(label, elements, ring sizes, adjacency entries) of every case."""
    cases = []
    for name, smiles in MOLECULES:
        elements, bonds = from_smiles(smiles, workdir)
        neighbours = [set() for _ in elements]
        for i, j in bonds:
            neighbours[i].add(j)
            neighbours[j].add(i)
        rings = typer.RING_RULES[rule_name](elements, neighbours)
        cases.append((name, elements, rings, bonds + [(j, i) for i, j in bonds]))
    # Degrees are column sums and the diagonal counts: ethanol with a loop on its oxygen and a
    # one-way entry from a hydrogen to the far carbon.
    elements, bonds = from_smiles("CCO", workdir)
    arcs = bonds + [(j, i) for i, j in bonds] + [(2, 2), (8, 0)]
    cases.append(("ethanol, one-sided entries", elements, [0] * len(elements), arcs))
    return cases


def run_tool(cases):
    text = []
    for _, elements, rings, arcs in cases:
        text.append("%d\n%s\n%s\n%d\n" % (len(elements), " ".join(map(str, elements)),
                                          " ".join(map(str, rings)), len(arcs)))
        text += ["%d %d\n" % arc for arc in arcs]
    out = subprocess.run([TOOL], input="".join(text), capture_output=True, text=True, check=True)
    results, current = [], None
    for line in out.stdout.splitlines():
        if line.startswith("molecule "):
            current = []
            results.append(current)
        else:
            words = line.split()
            current.append((words[0], [float(w) for w in words[1:]]))
    return results


def same(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= 1e-12 + 1e-10 * abs(b)


values, rule_name = typer.read_source(
    os.path.join(SOURCE_DIR, "src", "chem", "AtomTyper_Weights.cpp"))
models = typer.split_models(values)
failures, atoms, modelled = [], 0, 0
with tempfile.TemporaryDirectory() as workdir:
    cases = graphs(workdir)
    failures += check_evaluate(workdir)
results = run_tool(cases)
assert len(results) == len(cases), "the tool typed %d of %d molecules" % (len(results), len(cases))
for (name, elements, rings, arcs), program in zip(cases, results):
    n = len(elements)
    adjacency = np.zeros((n, n))
    for i, j in arcs:
        adjacency[i, j] = 1.0
    scores = typer.forward(models, elements, adjacency)
    names = typer.assign(elements, rings, scores)
    for i, (got_name, got_scores) in enumerate(program):
        atoms += 1
        modelled += len(scores[i]) > 1
        if got_name != names[i]:
            failures.append("%s atom %d: typed %s, expected %s" % (name, i + 1, got_name, names[i]))
        if len(got_scores) != len(scores[i]) or not all(map(same, got_scores, scores[i])):
            failures.append("%s atom %d: scores differ" % (name, i + 1))
    print("%-28s %3d atoms: %s" % (name, n, " ".join(names)))

print("compared the names and %d score rows of %d atoms in %d molecules (ring-size rule %s)"
      % (modelled, atoms, len(cases), rule_name))
if failures:
    print("\n".join(failures))
    sys.exit(1)
