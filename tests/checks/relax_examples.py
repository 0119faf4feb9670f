"""Both example jobs run with relaxation, write every file of the output layout, and print at
step 0 of each dynamics run the energy components that OpenMM gives for the same system.

The examples run as their job files say (in parallel, one thread each). For every relaxation
(each step that is a multiple of md_freq, and the product) the files of the layout must exist;
the step-0 line of its MD log names the bond, angle, dihedral, improper, Coulomb and
Lennard-Jones energies, which must agree with OpenMM (Reference platform, the forces of
openmm_potential.py built from the relaxation's own PSF and naive parameter files) at the
coordinates of the first trajectory frame. OpenMM runs on every relaxation of up to 2,000 atoms
and on the smallest one beyond.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from openmm_potential import GROUPS, openmm_result  # noqa: E402
from velloquin_checks import load, read_xyz  # noqa: E402

BINARY = os.environ["VELLOQUIN_BINARY"]
EXAMPLES = os.path.join(os.environ["VELLOQUIN_SOURCE_DIR"], "examples")
RELAX_FILES = [".psf", "-naive.prm", "-opt.xyz", "-opt.pdb", "-opt-resgraph.txt", "-md-log.txt",
               "-md-traj.xyz", "-md.xyz", "-md.pdb", "-md-resgraph.txt", "-post-opt.xyz",
               "-post-opt.pdb", "-post-opt-resgraph.txt"]
TOL = 1e-6  # relative, on top of the rounding of the printed coordinates and energies


def md_freq(job):
    match = re.search(r"^\s*md_freq\s+(\d+)", open(job).read(), re.M | re.I)
    return int(match.group(1)) if match else 10


def relaxations(out, freq):
    """Relaxation prefixes that the layout asks for, with the layout check done on the way."""
    steps = sorted(int(f[:-4]) for f in os.listdir(out) if re.fullmatch(r"\d+\.xyz", f))
    prefixes = []
    for step in steps:
        for ext in (".xyz", ".pdb", "-resgraph.txt"):
            assert os.path.exists(os.path.join(out, "%d%s" % (step, ext))), (step, ext)
        relaxed = step % freq == 0
        assert os.path.exists(os.path.join(out, "%d-relax.psf" % step)) == relaxed, step
        if relaxed:
            prefixes.append(os.path.join(out, "%d-relax" % step))
    for ext in (".xyz", ".pdb", "-resgraph.txt"):
        assert os.path.exists(os.path.join(out, "product" + ext)), ext
    prefixes.append(os.path.join(out, "product-relax"))
    for prefix in prefixes:
        for ext in RELAX_FILES:
            assert os.path.exists(prefix + ext), prefix + ext
    return prefixes


def step0(prefix):
    """The energy components of the step-0 line of the MD log."""
    for line in open(prefix + "-md-log.txt"):
        words = line.split()
        if words and words[0] == "0":
            return dict(zip(GROUPS, (float(w) for w in words[7:13])))
    raise AssertionError("no step 0 in " + prefix)


def first_frame(prefix, path):
    lines = open(prefix + "-md-traj.xyz").read().splitlines()
    n = int(lines[0])
    with open(path, "w") as f:
        f.write("\n".join(lines[:n + 2]) + "\n")


def compare(prefix, scratch):
    frame = os.path.join(scratch, "frame.xyz")
    first_frame(prefix, frame)
    psf = load(prefix + ".psf", prefix + "-naive.prm")
    mm, _ = openmm_result(psf, read_xyz(frame), 1.0, 15.0, 10.0)
    ours = step0(prefix)
    ok = True
    for name in GROUPS:
        # The log prints 8 decimals; coordinates of 8 decimals move an energy by about 1e-5.
        good = abs(ours[name] - mm[name]) <= TOL * abs(mm[name]) + 1e-4
        ok &= good
        print("%-40s %-9s log %18.8f openmm %18.8f %s" % (os.path.relpath(prefix, scratch), name,
                                                          ours[name], mm[name],
                                                          "ok" if good else "DIFFERS"))
    return ok


def main():
    scratch = tempfile.mkdtemp()
    try:
        runs = []
        for example in ("paf-diamond", "honeycomb"):
            folder = os.path.join(scratch, example)
            shutil.copytree(os.path.join(EXAMPLES, example), folder)
            shutil.rmtree(os.path.join(folder, "out"), ignore_errors=True)
            log = open(os.path.join(folder, "log.txt"), "w")
            runs.append((folder, subprocess.Popen([BINARY, "job.inp"], cwd=folder, stdout=log)))
        ok = True
        for folder, run in runs:
            assert run.wait() == 0, folder + ": exit code %d" % run.returncode
            log = open(os.path.join(folder, "log.txt")).read()
            assert "===== (^ _ ^) =====" in log and "diverged" not in log, folder
            prefixes = relaxations(os.path.join(folder, "out"), md_freq(os.path.join(folder, "job.inp")))
            print("%s: %d relaxations, every file of the layout present" % (folder, len(prefixes)))
            sizes = {p: int(open(p + "-md-traj.xyz").readline()) for p in prefixes}
            chosen = [p for p in prefixes if sizes[p] <= 2000]
            larger = sorted((sizes[p], p) for p in prefixes if sizes[p] > 2000)
            chosen += [larger[0][1]] if larger else []
            for prefix in chosen:
                ok &= compare(prefix, scratch)
        print("energies at step 0 agree with OpenMM" if ok else "differences found")
        return 0 if ok else 1
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
