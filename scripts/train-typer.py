#!/usr/bin/python3
"""Trains the weights of Velloquin's neural atom typer and writes them as C++ source.

The typer (src/chem/AtomTyper) holds one three-layer topology-adaptive graph-convolution network
per element (H, Br, B, C, N, O, F, P, S, Cl, I). Each layer computes
ReLU(sum over k = 0..2 of (P^k H) W_k + b), P = D A D the adjacency normalised by the inverse
square roots of its column sums, with the atomic number as the only input feature; the last
layer's outputs go through a softmax and score the element's CGenFF type names. Carbon, nitrogen
and oxygen names compete only among those made for the ring size the caller gives each atom.

Training data is a CGenFF topology text (residues with atom names, CGenFF types and bonds), read
in place; lone pairs are dropped. Each element's network is fitted with Adam on the cross-entropy
of the true type among the types eligible for the atom's ring size, over all residues holding
the element as one block-diagonal graph (residues with an atom without bonds, which the typer
scores NaN, are left out). The rectifiers start leaky and become the exact ReLU for the last 30%
of the epochs. Training runs in double precision on two threads with a fixed seed and reproduces
the committed weights. A few values are fixed (the H model's layer-1 W0 and bias, the layer-3 biases of Br, F,
P, Cl and B, the C model's layer-1 unit 9, the I model's last bias); B and I have one type each
and keep zeros elsewhere. Every value stays inside its model's and layer's range and is rounded
to eight decimals.

Usage:
  scripts/train-typer.py [--data FILE] [--folds K] [--output FILE] [--seed S] [--threads N]
      k-fold cross-validation over residues (held-out accuracy, confusions), then a final fit on
      all residues, written as the generated source (default src/chem/AtomTyper_Weights.cpp).
  scripts/train-typer.py --evaluate FILE [--weights SOURCE] [--data FILE]
      types every residue of a CGenFF topology file with the committed weights and the ring-size
      rule they were trained with; the last line reads "typed correctly: N of M atoms (P%)".
      Lone pairs and atoms of elements without a model are left out of M. A type without a MASS
      line in FILE takes its element from the training text's MASS lines; when neither has one,
      the evaluation names the types and ends with exit code 1.
"""

import argparse
import collections
import math
import re
import sys
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parent.parent
DEFAULT_DATA = REPO.parent / "shared" / "data" / "cgenff" / "top_all36_cgenff_train.rtf"
DEFAULT_SOURCE = REPO / "src" / "chem" / "AtomTyper_Weights.cpp"

# ---------------------------------------------------------------------------------------------
# The typer's fixed shapes and tables

TYPE_TABLES = {
    1: ["HGA1", "HGA2", "HGA3", "HGA4", "HGA5", "HGA6", "HGA7", "HGAAM0", "HGAAM1", "HGAAM2",
        "HGP1", "HGP2", "HGP3", "HGP4", "HGP5", "HGPAM1", "HGPAM2", "HGPAM3", "HGR51", "HGR52",
        "HGR53", "HGR61", "HGR62", "HGR63", "HGR71"],
    35: ["BRGA1", "BRGA2", "BRGA3", "BRGR1"],
    5: ["BG201"],
    6: ["CG1T1", "CG1T2", "CG1N1", "CG2D1", "CG2D2", "CG2D1O", "CG2D2O", "CG2DC1", "CG2DC2",
        "CG2DC3", "CG2N1", "CG2N2", "CG2O1", "CG2O2", "CG2O3", "CG2O4", "CG2O5", "CG2O6",
        "CG2O7", "CG2R51", "CG2R52", "CG2R53", "CG2R57", "CG25C1", "CG25C2", "CG251O",
        "CG252O", "CG2R61", "CG2R62", "CG2R63", "CG2R64", "CG2R66", "CG2R67", "CG2RC0",
        "CG2R71", "CG2RC7", "CG301", "CG302", "CG311", "CG312", "CG314", "CG321", "CG322",
        "CG323", "CG324", "CG331", "CG334", "CG3AM0", "CG3AM1", "CG3AM2", "CG3C31", "CG3C41",
        "CG3C50", "CG3C51", "CG3C52", "CG3C53", "CG3C54", "CG3RC1"],
    7: ["NG1T1", "NG2D1", "NG2S0", "NG2S1", "NG2S2", "NG2S3", "NG2O1", "NG2P1", "NG2R43",
        "NG2R50", "NG2R51", "NG2R52", "NG2R53", "NG2R57", "NG2R60", "NG2R61", "NG2R62",
        "NG2R67", "NG2RC0", "NG301", "NG311", "NG321", "NG331", "NG3C51", "NG3N1", "NG3P0",
        "NG3P1", "NG3P2", "NG3P3"],
    8: ["OG2D1", "OG2D2", "OG2D3", "OG2D4", "OG2D5", "OG2N1", "OG2P1", "OG2R50", "OG3R60",
        "OG301", "OG302", "OG303", "OG304", "OG311", "OG312", "OG3C31", "OG3C51", "OG3C61",
        "OG2S1"],
    9: ["FGA1", "FGA2", "FGA3", "FGP1", "FGR1"],
    15: ["PG0", "PG1", "PG2"],
    16: ["SG2D1", "SG2R50", "SG311", "SG301", "SG302", "SG3O1", "SG3O2", "SG3O3", "SG2P1",
         "SG2P2"],
    17: ["CLGA1", "CLGA3", "CLGR1"],
    53: ["IGR1"],
}
RING_TABLES = {
    6: [0] * 19 + [5] * 8 + [6] * 8 + [0] * 17 + [5] * 6,
    7: [0] * 9 + [5] * 5 + [6] * 5 + [0] * 4 + [5] + [0] * 5,
    8: [0, 0, 0, 6, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0, 0, 5, 6, 0],
}
UNKNOWN_TYPE = "X"
MODEL_ORDER = [1, 35, 5, 6, 7, 8, 9, 15, 16, 17, 53]
SYMBOLS = {1: "H", 5: "B", 6: "C", 7: "N", 8: "O", 9: "F", 15: "P", 16: "S", 17: "Cl",
           35: "Br", 53: "I"}
HOPS = 2
HIDDEN = 16
NUM_WEIGHTS = 17070

# Smallest and largest value of each model's layers 1, 2 and 3 (weights and bias together).
LAYER_RANGES = {
    1: [(-2.45406651, 2.94405484), (-1.36121607, 1.2845732), (-2.06484008, 1.80877924)],
    35: [(-0.16574125, 0.91301811), (-0.56602305, 0.292054), (-0.73033261, 0.7379874)],
    5: [(-9e-08, 0.00034596), (-0.00052146, 0.00027401), (-9.187e-05, 4.075e-05)],
    6: [(-3.63809276, 4.17972803), (-2.44342279, 2.33357024), (-1.29628813, 1.17757988)],
    7: [(-3.60201287, 3.69372916), (-1.75640774, 2.5226233), (-1.41311824, 1.83303857)],
    8: [(-1.78087533, 3.0500226), (-1.15817893, 1.38165367), (-1.71039236, 1.18707645)],
    9: [(-1.01389229, 1.23181927), (-0.46554503, 0.65093935), (-0.99097162, 0.64614165)],
    15: [(-1.26021028, 1.84952009), (-1.62510562, 1.43117726), (-1.62421048, 1.69698334)],
    16: [(-0.9976185, 2.22358227), (-1.01499248, 0.80483401), (-1.23977625, 1.05645585)],
    17: [(-1.5389967, 0.64544314), (-0.38869458, 1.21493113), (-0.69756281, 1.0416131)],
    53: [(-1.7e-07, 2e-08), (-0.00020743, 0.00022251), (-0.0, 2.843e-05)],
}
H_LAYER1_W0 = [-2.45406651, -0.07019461, -0.74553519, -0.52885509, 0.84418803, -0.10387025,
               -0.93317133, 0.55627197, 0.76965433, 2.94405484, -1.03873372, 2.05818009,
               1.28836811, 2.32302213, 1.55012727, -1.39e-06]
H_LAYER1_BIAS = [-0.74693429, -0.01592733, 1.54142141, 1.0419569, -0.47540355, 1.0130676,
                 0.08730847, -0.13303919, 2.21751833, 1.35418606, 2.20519304, -0.658485,
                 -1.52504981, -0.29868701, -2.18107796, -1.16e-06]
LAYER3_BIASES = {
    35: [0.00757897, -0.00281382, -0.00822676, 0.00344355],
    9: [0.0295863, 0.0097028, -0.02351592, -0.00380897, -0.01200322],
    15: [0.0401471, 0.03416065, -0.04348905],
    17: [0.01273461, -0.03218364, 0.01941984],
    5: [0.0],
    53: [-0.0],
}
UNTRAINED = (5, 53)  # one type each: zeros but for the fixed values

# Training starts with leaky rectifiers, slope LEAK falling linearly to 0 over the first
# LEAKY_SHARE of the epochs (dead units and outputs still learn); the rest trains the exact
# forward pass.
LEAK = 0.2
LEAKY_SHARE = 0.7


def layer_shapes(num_types):
    """(rows, columns) of the three layers' weight matrices."""
    return [(1, HIDDEN), (HIDDEN, HIDDEN), (HIDDEN, num_types)]


def block_size(num_types):
    return sum((HOPS + 1) * r * c + c for r, c in layer_shapes(num_types))


def layer_offsets(num_types):
    """Start of each layer within a model's block."""
    offsets, start = [], 0
    for r, c in layer_shapes(num_types):
        offsets.append(start)
        start += (HOPS + 1) * r * c + c
    return offsets


def fixed_values(z):
    """Position within the model's block -> the value it must hold."""
    num_types = len(TYPE_TABLES[z])
    offsets = layer_offsets(num_types)
    bias_start = [off + (HOPS + 1) * r * c for off, (r, c) in zip(offsets, layer_shapes(num_types))]
    fixed = {}
    if z == 1:
        fixed.update({offsets[0] + c: v for c, v in enumerate(H_LAYER1_W0)})
        fixed.update({bias_start[0] + c: v for c, v in enumerate(H_LAYER1_BIAS)})
    if z == 6:  # hidden unit 9 of layer 1 is switched off
        for k in range(HOPS + 1):
            fixed[offsets[0] + k * HIDDEN + 9] = -0.0
        fixed[bias_start[0] + 9] = -0.0
    if z in LAYER3_BIASES:
        fixed.update({bias_start[2] + c: v for c, v in enumerate(LAYER3_BIASES[z])})
    return fixed


def bounds(z):
    """Lower and upper bound of every position of the model's block."""
    num_types = len(TYPE_TABLES[z])
    lo, hi = [], []
    for layer, (r, c) in enumerate(layer_shapes(num_types)):
        n = (HOPS + 1) * r * c + c
        lo += [LAYER_RANGES[z][layer][0]] * n
        hi += [LAYER_RANGES[z][layer][1]] * n
    return np.array(lo), np.array(hi)


def unflatten(z, values):
    """A model's block -> [(weights [W0, W1, W2], bias)] per layer, matrices row by row."""
    layers, pos = [], 0
    for r, c in layer_shapes(len(TYPE_TABLES[z])):
        weights = []
        for _ in range(HOPS + 1):
            weights.append(np.array(values[pos:pos + r * c], dtype=float).reshape(r, c))
            pos += r * c
        layers.append((weights, np.array(values[pos:pos + c], dtype=float)))
        pos += c
    return layers


def split_models(values):
    """The whole weight set -> {atomic number: layers}."""
    models, pos = {}, 0
    for z in MODEL_ORDER:
        n = block_size(len(TYPE_TABLES[z]))
        models[z] = unflatten(z, values[pos:pos + n])
        pos += n
    assert pos == len(values) == NUM_WEIGHTS
    return models


# ---------------------------------------------------------------------------------------------
# The forward pass and the choice of names, as the typer computes them

def forward(models, elements, adjacency):
    """Score rows: softmax of the element's network for modelled atoms, (1.0) for the rest."""
    n = len(elements)
    scores = [np.array([1.0]) for _ in range(n)]
    if adjacency.shape != (n, n):
        return scores
    z = np.asarray(elements, dtype=int)
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        d = np.zeros((n, n))
        d[np.diag_indices(n)] = 1.0 / np.sqrt(adjacency.sum(axis=0))
        x = z.reshape(n, 1).astype(float)
        props = [np.eye(n), (d @ adjacency) @ d]
        for _ in range(2, HOPS + 1):
            props.append(props[-1] @ props[1])
        for element in sorted(set(elements)):
            if element not in models:
                continue
            h = x
            for weights, bias in models[element]:
                s = np.zeros((n, weights[0].shape[1]))
                for k, w in enumerate(weights):
                    s = s + (props[k] @ h) @ w
                h = s + bias
                h = np.where(h < 0.0, 0.0, h)
            for i in np.flatnonzero(z == element):
                terms = np.exp(h[i][None, :] - h[i][:, None])  # terms[l, m] = exp(s_m - s_l)
                scores[i] = np.array([1.0 / sum(t.tolist()) for t in terms])
    return scores


def assign(elements, ring_sizes, scores):
    """One name per atom: the first highest eligible score, entry 0 when none qualifies."""
    names = []
    for i, ring in enumerate(ring_sizes):
        z = elements[i] if i < len(elements) else None
        if z not in TYPE_TABLES:
            names.append(UNKNOWN_TYPE)
            continue
        table = TYPE_TABLES[z]
        row = scores[i] if i < len(scores) else []
        best, chosen = -1.0, 0
        for j in range(min(len(row), len(table))):
            eligible = z not in RING_TABLES or RING_TABLES[z][j] == ring
            if eligible and row[j] > best:
                best, chosen = row[j], j
        names.append(table[chosen])
    return names


# ---------------------------------------------------------------------------------------------
# CGenFF topology text

ATOMIC_NUMBERS = {"H": 1, "B": 5, "C": 6, "N": 7, "O": 8, "F": 9, "Na": 11, "Mg": 12, "Al": 13,
                  "Si": 14, "P": 15, "S": 16, "Cl": 17, "K": 19, "Ca": 20, "Zn": 30, "Se": 34,
                  "Br": 35, "I": 53}
# Elements of MASS lines that name none, by mass.
MASSES = {1: 1.008, 6: 12.011, 7: 14.007, 8: 15.999, 9: 18.998, 15: 30.974, 16: 32.06,
          17: 35.45, 35: 79.904, 53: 126.904}


class Residue:
    def __init__(self, name):
        self.name = name
        self.atoms = []   # (atom name, type)
        self.bonds = []   # (atom name, atom name)


def read_topology(path):
    """The residues of a CGenFF topology text and the element (atomic number) of every type;
    lone-pair types map to 0."""
    elements, residues, current = {}, [], None
    with open(path, encoding="latin-1") as f:
        for raw in f:
            words = raw.split("!")[0].split()
            if not words:
                continue
            key = words[0].upper()[:4]
            if key == "MASS" and len(words) >= 4:
                mass = float(words[3])
                if len(words) >= 5:
                    z = ATOMIC_NUMBERS.get(words[4], 0)
                else:
                    z = min(MASSES, key=lambda e: abs(MASSES[e] - mass))
                elements[words[2]] = z if mass > 0.5 else 0
            elif key == "RESI":
                current = Residue(words[1])
                residues.append(current)
            elif key in ("PRES", "END"):
                current = None
            elif current is None:
                continue
            elif key == "ATOM" and len(words) >= 3:
                current.atoms.append((words[1].upper(), words[2]))
            elif key in ("BOND", "DOUB", "TRIP", "AROM"):
                pairs = words[1:]
                current.bonds += [(a.upper(), b.upper()) for a, b in zip(pairs[0::2], pairs[1::2])]
    return residues, elements


class Molecule:
    """A residue as a graph: atomic numbers, true types, neighbour sets (lone pairs removed)."""

    def __init__(self, residue, type_elements):
        atoms = [(a, t) for a, t in residue.atoms if type_elements.get(t, 0) != 0]
        index = {a: i for i, (a, _) in enumerate(atoms)}
        self.name = residue.name
        self.types = [t for _, t in atoms]
        self.elements = [type_elements[t] for t in self.types]
        self.neighbours = [set() for _ in atoms]
        for a, b in residue.bonds:
            if a in index and b in index and a != b:
                self.neighbours[index[a]].add(index[b])
                self.neighbours[index[b]].add(index[a])

    def adjacency(self):
        n = len(self.elements)
        a = np.zeros((n, n))
        for i, partners in enumerate(self.neighbours):
            for j in partners:
                a[i, j] = 1.0
        return a

    def has_isolated_atom(self):
        return any(not partners for partners in self.neighbours)


def molecules_of(path):
    residues, type_elements = read_topology(path)
    return [Molecule(r, type_elements) for r in residues if r.atoms]


# ---------------------------------------------------------------------------------------------
# Ring sizes from the molecule graph

def rings(neighbours, max_size=7):
    """Every simple cycle of up to max_size atoms, as a frozen set of atom indices."""
    found = set()
    for start in range(len(neighbours)):
        stack = [(start, (start,))]
        while stack:
            atom, path = stack.pop()
            for nxt in neighbours[atom]:
                if nxt == start and len(path) >= 3:
                    found.add(frozenset(path))
                elif nxt > start and nxt not in path and len(path) < max_size:
                    stack.append((nxt, path + (nxt,)))
    return found


def planar_atom(z, degree):
    """An atom that takes part in a planar (conjugated) ring, judged from its neighbour count."""
    return ((z == 6 and degree == 3) or (z == 7 and degree in (2, 3))
            or (z in (8, 16) and degree == 2))


def ring_sizes_smallest(elements, neighbours):
    """The plain rule: the smallest ring that holds the atom when it has 5 or 6 atoms, else 0."""
    smallest = [0] * len(elements)
    for ring in rings(neighbours, 6):
        for i in ring:
            if smallest[i] == 0 or len(ring) < smallest[i]:
                smallest[i] = len(ring)
    return [s if s in (5, 6) else 0 for s in smallest]


def ring_sizes_planar(elements, neighbours):
    """The planar-ring rule (rings of up to 7 atoms; a planar ring is one whose every atom is a
    carbon with 3 neighbours, a nitrogen with 2 or 3, or an oxygen or sulfur with 2):
    - oxygen with one neighbour: 6 when that neighbour is a carbon in a planar 6-ring, else 0;
    - other oxygen: 5 in a 5-ring, else 6 in a 6-ring, else 0;
    - carbon with four neighbours: 5 in a 5-ring, else 0; nitrogen with four neighbours: 0;
    - other carbon and nitrogen: 6 in a planar 6-ring, else 5 in a 5-ring, else 6 in a 7-ring,
      else 0;
    - every other element: 0."""
    n = len(elements)
    degree = [len(p) for p in neighbours]
    sizes = [set() for _ in range(n)]
    planar = [set() for _ in range(n)]
    for ring in rings(neighbours, 7):
        flat = all(planar_atom(elements[j], degree[j]) for j in ring)
        for i in ring:
            sizes[i].add(len(ring))
            if flat:
                planar[i].add(len(ring))
    result = []
    for i in range(n):
        z, d, s, p = elements[i], degree[i], sizes[i], planar[i]
        if z == 8 and d == 1:
            j = next(iter(neighbours[i]))
            value = 6 if elements[j] == 6 and 6 in planar[j] else 0
        elif z == 8:
            value = 5 if 5 in s else 6 if 6 in s else 0
        elif z == 6 and d == 4:
            value = 5 if 5 in s else 0
        elif z == 7 and d == 4:
            value = 0
        elif z in (6, 7):
            value = 6 if 6 in p else 5 if 5 in s else 6 if 7 in s else 0
        else:
            value = 0
        result.append(value)
    return result


RING_RULES = {"smallest-ring": ring_sizes_smallest, "planar-ring": ring_sizes_planar}


def reachable(molecules, rule):
    """Atoms whose true type is in their element's table and eligible for their ring size."""
    count = 0
    for mol in molecules:
        ring = rule(mol.elements, mol.neighbours)
        for z, t, r in zip(mol.elements, mol.types, ring):
            table = TYPE_TABLES.get(z, [])
            if t in table and (z not in RING_TABLES or RING_TABLES[z][table.index(t)] == r):
                count += 1
    return count


# ---------------------------------------------------------------------------------------------
# The committed weight source

def format_value(v):
    if v == 0.0:
        return "-0.0" if math.copysign(1.0, v) < 0 else "0.0"
    text = "%.8f" % v
    text = text.rstrip("0")
    return text + "0" if text.endswith(".") else text


def check_values(values):
    assert len(values) == NUM_WEIGHTS
    for v in values:
        assert math.isfinite(v) and (v == 0.0 or abs(v) >= 2.2250738585072014e-308), v
        assert float(format_value(v)) == v or (v == 0.0), v


def write_source(path, values, rule, data_name, seed):
    check_values(values)
    names = ["W%d" % k for k in range(HOPS + 1)] + ["bias"]
    lines = [
        "// Generated by scripts/train-typer.py; do not edit. The trained weights of the atom",
        "// typer's element models, fitted on %s (seed %d)." % (data_name, seed),
        "// Ring-size rule: %s" % rule,
        "",
        '#include "chem/AtomTyper.h"',
        "",
        "namespace ostrel {",
        "",
        "const double AtomTyper::BuiltInWeights[AtomTyper::NumBuiltInWeights] = {",
    ]
    pos = 0
    for z in MODEL_ORDER:
        num_types = len(TYPE_TABLES[z])
        for layer, (r, c) in enumerate(layer_shapes(num_types)):
            for name in names:
                rows, cols = (1, c) if name == "bias" else (r, c)
                lines.append("    // %s (%d) layer %d %s, %d x %d"
                             % (SYMBOLS[z], z, layer + 1, name, rows, cols))
                chunk = [format_value(v) for v in values[pos:pos + rows * cols]]
                pos += rows * cols
                for start in range(0, len(chunk), 6):
                    lines.append("    " + ", ".join(chunk[start:start + 6]) + ",")
    assert pos == NUM_WEIGHTS
    lines += ["};", "", "}  // namespace ostrel", ""]
    Path(path).write_text("\n".join(lines))


def read_source(path):
    """The weight values and the ring-size rule named in a generated source."""
    text = Path(path).read_text()
    rule = re.search(r"^// Ring-size rule: (\S+)", text, re.M).group(1)
    body = text[text.index("= {") + 3:text.rindex("};")]
    body = re.sub(r"//[^\n]*", "", body)
    values = [float(v) for v in body.replace("\n", " ").split(",") if v.strip()]
    assert len(values) == NUM_WEIGHTS, len(values)
    return values, rule


# ---------------------------------------------------------------------------------------------
# Accuracy

GROUPS = [("overall", None), ("H", {1}), ("C", {6}), ("N", {7}), ("O", {8}),
          ("rest", {5, 9, 15, 16, 17, 35, 53})]


class Tally:
    def __init__(self):
        self.right = collections.Counter()
        self.total = collections.Counter()
        self.confusions = collections.Counter()

    def add(self, molecules, models, rule):
        for mol in molecules:
            names = assign(mol.elements, rule(mol.elements, mol.neighbours),
                           forward(models, mol.elements, mol.adjacency()))
            for z, true, got in zip(mol.elements, mol.types, names):
                if z not in TYPE_TABLES:
                    continue
                for group, members in GROUPS:
                    if members is None or z in members:
                        self.total[group] += 1
                        self.right[group] += true == got
                if true != got:
                    self.confusions[(true, got)] += 1

    def line(self, group):
        n, m = self.right[group], self.total[group]
        return "%d of %d atoms (%.2f%%)" % (n, m, 100.0 * n / m if m else 0.0)

    def report(self, title, confusions=12):
        print(title)
        print("| atoms | typed correctly |")
        print("|---|---|")
        for group, _ in GROUPS:
            print("| %s | %s |" % (group, self.line(group)))
        print("most frequent confusions (true -> typed: atoms):")
        for (true, got), count in self.confusions.most_common(confusions):
            print("  %s -> %s: %d" % (true, got, count))
        sys.stdout.flush()


def evaluation_molecules(path, data):
    """The residues of path as molecules. Types without a MASS line there take their element
    from the MASS lines of the training text data; a type that neither gives ends the script."""
    residues, type_elements = read_topology(path)
    used = {t for r in residues for _, t in r.atoms}
    if not used <= type_elements.keys():
        elements = read_topology(data)[1]
        elements.update(type_elements)
        type_elements = elements
    missing = sorted(used - type_elements.keys())
    if missing:
        sys.exit("No MASS line in %s or in the training text %s gives the element of the atom "
                 "types %s." % (path, data, ", ".join(missing)))
    return [Molecule(r, type_elements) for r in residues if r.atoms]


def evaluate(path, source, data):
    values, rule_name = read_source(source)
    models = split_models(values)
    molecules = evaluation_molecules(path, data)
    tally = Tally()
    tally.add(molecules, models, RING_RULES[rule_name])
    print("%d residues of %s, ring-size rule %s" % (len(molecules), path, rule_name))
    tally.report("accuracy:")
    print("typed correctly: " + tally.line("overall"))


# ---------------------------------------------------------------------------------------------
# Training

def train_model(torch, z, molecules, rule, seed, epochs):
    """Fits one element's network on the atoms of that element; returns its block of values,
    rounded to eight decimals."""
    num_types = len(TYPE_TABLES[z])
    size = block_size(num_types)
    fixed = fixed_values(z)
    values = np.zeros(size)
    for pos, v in fixed.items():
        values[pos] = v
    if z in UNTRAINED:
        return values.tolist()
    graph = batch_graph(torch, z, molecules, rule)
    if graph is None:
        return values.tolist()
    torch.manual_seed(seed * 1000 + z)
    params = torch.nn.Parameter(initial_values(torch, z, num_types))
    lo, hi = (torch.tensor(b) for b in bounds(z))
    fixed_pos = torch.tensor(sorted(fixed), dtype=torch.long)
    fixed_val = torch.tensor([fixed[p] for p in sorted(fixed)], dtype=torch.float64)
    optimiser = torch.optim.Adam([params], lr=0.01)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, epochs, eta_min=2e-4)
    for epoch in range(epochs):
        leak = LEAK * max(0.0, 1.0 - epoch / (LEAKY_SHARE * epochs))
        optimiser.zero_grad()
        loss = graph_loss(torch, params, num_types, graph, leak)
        loss.backward()
        optimiser.step()
        schedule.step()
        with torch.no_grad():
            params.copy_(torch.maximum(torch.minimum(params, hi), lo))
            params[fixed_pos] = fixed_val
    print("  %s model: %d atoms, loss %.4f" % (SYMBOLS[z], len(graph["atoms"]), loss.item()))
    sys.stdout.flush()
    values = np.round(params.detach().numpy(), 8)
    for pos, v in fixed.items():
        values[pos] = v
    return values.tolist()


def initial_values(torch, z, num_types):
    """Small random weights scaled for the atomic-number input, positive last-layer biases."""
    parts = []
    for layer, (r, c) in enumerate(layer_shapes(num_types)):
        scale = 0.05 if layer == 0 else 1.0 / math.sqrt(3 * r)
        parts.append((torch.rand((HOPS + 1) * r * c, dtype=torch.float64) * 2 - 1) * scale)
        parts.append(torch.full((c,), 0.1 if layer < 2 else 0.5, dtype=torch.float64))
    values = torch.cat(parts)
    lo, hi = bounds(z)
    return torch.maximum(torch.minimum(values, torch.tensor(hi)), torch.tensor(lo))


def batch_graph(torch, z, molecules, rule):
    """All molecules holding element z as one block-diagonal graph: the sparse propagation
    matrices P^1 and P^2, the input column, and for the atoms of z their row, true entry and
    the mask of entries eligible for their ring size."""
    rows, cols, p1, p2 = [], [], [], []
    inputs, atoms, targets, masks = [], [], [], []
    table = TYPE_TABLES[z]
    offset = 0
    for mol in molecules:
        if z not in mol.elements or mol.has_isolated_atom():
            continue
        a = mol.adjacency()
        d = np.diag(1.0 / np.sqrt(a.sum(axis=0)))
        q1 = (d @ a) @ d
        q2 = q1 @ q1
        n = len(mol.elements)
        ii, jj = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
        rows.append(ii.ravel() + offset)
        cols.append(jj.ravel() + offset)
        p1.append(q1.ravel())
        p2.append(q2.ravel())
        inputs += mol.elements
        ring = rule(mol.elements, mol.neighbours)
        for i, (e, t) in enumerate(zip(mol.elements, mol.types)):
            if e != z or t not in table:
                continue
            mask = [z not in RING_TABLES or RING_TABLES[z][j] == ring[i] for j in range(len(table))]
            if not mask[table.index(t)]:
                continue  # the ring-size rule rules the true type out
            atoms.append(i + offset)
            targets.append(table.index(t))
            masks.append(mask)
        offset += n
    if not atoms:
        return None
    index = np.array([np.concatenate(rows), np.concatenate(cols)])
    p1, p2 = np.concatenate(p1), np.concatenate(p2)
    x = torch.tensor(inputs, dtype=torch.float64).reshape(-1, 1)
    atoms = np.array(atoms)
    selected = np.isin(index[0], atoms)
    def sparse(v, keep, shape, rows_of=lambda r: r):
        keep = keep & (v != 0.0)
        at = np.array([rows_of(index[0][keep]), index[1][keep]])
        return torch.sparse_coo_tensor(at, v[keep], shape).coalesce()
    everything = np.ones(len(p1), dtype=bool)
    n, m = len(x), len(atoms)
    p1_all, p2_all = sparse(p1, everything, (n, n)), sparse(p2, everything, (n, n))
    return {
        # layer 1 sees a constant input: X, P X and P^2 X side by side
        "inputs": torch.hstack([x, torch.sparse.mm(p1_all, x), torch.sparse.mm(p2_all, x)]),
        "p1": p1_all, "p2": p2_all,
        # the last layer is needed at the rows of the element's atoms only
        "p1_rows": sparse(p1, selected, (m, n), lambda r: np.searchsorted(atoms, r)),
        "p2_rows": sparse(p2, selected, (m, n), lambda r: np.searchsorted(atoms, r)),
        "atoms": torch.tensor(atoms), "targets": torch.tensor(targets),
        "masks": torch.tensor(masks),
    }


def network_parts(params, num_types):
    """The model's block as [(W0, W1, W2, bias)] views per layer."""
    parts, pos = [], 0
    for r, c in layer_shapes(num_types):
        w = []
        for _ in range(HOPS + 1):
            w.append(params[pos:pos + r * c].reshape(r, c))
            pos += r * c
        parts.append((w, params[pos:pos + c]))
        pos += c
    return parts


def graph_loss(torch, params, num_types, graph, leak):
    """Cross-entropy of the true entries among the eligible ones, over the element's atoms. With
    leak 0 the rectifiers are the typer's own ReLU."""
    def rectify(x):
        return torch.nn.functional.leaky_relu(x, leak) if leak > 0.0 else torch.relu(x)
    (w1, b1), (w2, b2), (w3, b3) = network_parts(params, num_types)
    h = rectify(graph["inputs"] @ torch.cat(w1) + b1)
    h = rectify(h @ w2[0] + torch.sparse.mm(graph["p1"], h) @ w2[1]
                + torch.sparse.mm(graph["p2"], h) @ w2[2] + b2)
    h = rectify(h[graph["atoms"]] @ w3[0] + torch.sparse.mm(graph["p1_rows"], h) @ w3[1]
                + torch.sparse.mm(graph["p2_rows"], h) @ w3[2] + b3)
    logits = h.masked_fill(~graph["masks"], -math.inf)
    return torch.nn.functional.cross_entropy(logits, graph["targets"])


def train_all(torch, molecules, rule, seed, epochs):
    values = []
    for z in MODEL_ORDER:
        values += train_model(torch, z, molecules, rule, seed, epochs)
    return values


def train(args):
    import torch
    torch.set_num_threads(args.threads)
    torch.set_default_dtype(torch.float64)
    molecules = molecules_of(args.data)
    print("%d residues, %d atoms in %s" % (len(molecules), sum(len(m.elements) for m in molecules),
                                           args.data))
    counts = {name: reachable(molecules, rule) for name, rule in RING_RULES.items()}
    for name, count in counts.items():
        print("ring-size rule %s: %d atoms can reach their true type" % (name, count))
    rule_name = max(RING_RULES, key=lambda name: counts[name])
    rule = RING_RULES[rule_name]
    print("using the ring-size rule %s" % rule_name)
    sys.stdout.flush()

    if args.folds > 1:
        order = np.random.RandomState(args.seed).permutation(len(molecules))
        held_out = Tally()
        for fold in range(args.folds):
            test = set(order[fold::args.folds].tolist())
            train_set = [m for i, m in enumerate(molecules) if i not in test]
            test_set = [m for i, m in enumerate(molecules) if i in test]
            models = split_models(train_all(torch, train_set, rule, args.seed, args.epochs))
            fold_tally = Tally()
            fold_tally.add(test_set, models, rule)
            held_out.add(test_set, models, rule)
            print("fold %d of %d: held out %s" % (fold + 1, args.folds, fold_tally.line("overall")))
            sys.stdout.flush()
        held_out.report("held-out accuracy, %d-fold cross-validation over residues:" % args.folds)

    values = train_all(torch, molecules, rule, args.seed, args.epochs)
    final = Tally()
    final.add(molecules, split_models(values), rule)
    final.report("final fit on all residues, accuracy on them:")
    write_source(args.output, values, rule_name, Path(args.data).name, args.seed)
    print("wrote %s" % args.output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=str(DEFAULT_DATA),
                        help="CGenFF topology text to train on (--evaluate takes the elements of "
                             "types without a MASS line from it)")
    parser.add_argument("--folds", type=int, default=5, help="cross-validation folds (0: none)")
    parser.add_argument("--epochs", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--output", default=str(DEFAULT_SOURCE), help="generated C++ source")
    parser.add_argument("--evaluate", metavar="FILE", help="type every residue of FILE")
    parser.add_argument("--weights", default=str(DEFAULT_SOURCE),
                        help="generated source whose weights --evaluate uses")
    args = parser.parse_args()
    if args.evaluate:
        evaluate(args.evaluate, args.weights, args.data)
    else:
        train(args)


if __name__ == "__main__":
    main()
