"""Every PSF file that the force-field topology writes (after loading, merging, mutating and
extracting) loads with ParmEd and again with the program's own reader to the atoms and lists that
the topology held in memory: names, types, segments, residues, charges to 6 and masses to 4
decimals, and the bond, angle, dihedral and improper lists in order."""
import json
import os
import subprocess
import sys
import tempfile
import warnings

warnings.simplefilter("ignore")
import parmed  # noqa: E402

TOOL = os.path.join(os.environ["VELLOQUIN_TOOLS"], "mmtopology_edit")
DATA = os.environ["VELLOQUIN_TEST_DATA"]
LISTS = ("bonds", "angles", "dihedrals", "impropers")


def parmed_view(path):
    s = parmed.load_file(path)
    atoms = [{"name": a.name, "type": a.type, "charge": a.charge, "mass": a.mass,
              "segment": a.residue.segid, "resname": a.residue.name, "resid": a.residue.number}
             for a in s.atoms]
    ends = lambda *atoms_: [a.idx for a in atoms_]  # noqa: E731
    return {"atoms": atoms,
            "bonds": [ends(b.atom1, b.atom2) for b in s.bonds],
            "angles": [ends(a.atom1, a.atom2, a.atom3) for a in s.angles],
            "dihedrals": [ends(d.atom1, d.atom2, d.atom3, d.atom4) for d in s.dihedrals],
            "impropers": [ends(d.atom1, d.atom2, d.atom3, d.atom4) for d in s.impropers]}


def differences(expected, got):
    faults = []
    if len(expected["atoms"]) != len(got["atoms"]):
        return ["atom counts %d, %d" % (len(expected["atoms"]), len(got["atoms"]))]
    for i, (e, g) in enumerate(zip(expected["atoms"], got["atoms"])):
        for key in ("name", "type", "segment", "resname", "resid"):
            if e[key] != g[key]:
                faults.append("atom %d %s: %r, %r" % (i + 1, key, e[key], g[key]))
        if abs(e["charge"] - g["charge"]) > 5.0000001e-7:
            faults.append("atom %d charge: %r, %r" % (i + 1, e["charge"], g["charge"]))
        if abs(e["mass"] - g["mass"]) > 5.0000001e-5:
            faults.append("atom %d mass: %r, %r" % (i + 1, e["mass"], g["mass"]))
    for key in LISTS:
        if [list(x) for x in expected[key]] != [list(x) for x in got[key]]:
            faults.append("%s differ" % key)
    return faults


def main():
    failed = False
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([TOOL, "edit", DATA, out], check=True, stdout=subprocess.DEVNULL)
        names = sorted(f[:-4] for f in os.listdir(out) if f.endswith(".psf"))
        for name in names:
            path = os.path.join(out, name + ".psf")
            with open(os.path.join(out, name + ".json")) as f:
                held = json.load(f)
            reread = json.loads(subprocess.run([TOOL, "dump", path], check=True,
                                               capture_output=True, text=True).stdout)
            views = [("LoadFromPSF", reread)]
            # The group record names atom 1, which ParmEd looks up even with no atom at all.
            if held["atoms"]:
                views.insert(0, ("ParmEd", parmed_view(path)))
            for reader, got in views:
                faults = differences(held, got)
                counts = ", ".join("%d %s" % (len(held[k]), k) for k in ("atoms",) + LISTS)
                print("%-15s %-12s %s: %s" % (name, reader, counts, "; ".join(faults) or "same"))
                failed = failed or bool(faults)
        if len(names) < 8:
            print("expected at least 8 written files, found %d" % len(names))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
