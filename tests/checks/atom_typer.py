"""The atom typer's score rows and names against an independent NumPy computation.

Real molecules come from SMILES through Open Babel (explicit hydrogens); their ring sizes follow
the rule the weights were trained with. The NumPy forward pass and name choice of
scripts/train-typer.py run on the weights parsed from the committed generated source, and
build/tools/type_atoms runs the program's typer on the same graphs.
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
