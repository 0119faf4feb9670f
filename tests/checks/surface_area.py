"""Our sampled probe-accessible surface area of a grown product agrees with FreeSASA
(Shrake-Rupley with many points, same radii and probe) within the sampling error of 100
directions."""
import os
import subprocess
import sys
import tempfile

import freesasa
import numpy as np

PROBE = 1.4
CALLS = 200


def grow_product(scratch):
    """A few tetraphenylmethane nodes grown by the program itself."""
    unit = os.path.join(os.environ["VELLOQUIN_SOURCE_DIR"], "examples", "paf-diamond", "tetraphenylmethane.xyz")
    with open(os.path.join(scratch, "job.inp"), "w") as f:
        f.write("unit\n%s 6\nend\ngrow\ndir_fn out\nnum_steps 6\nend\n" % unit)
    subprocess.run([os.environ["VELLOQUIN_BINARY"], "job.inp"], cwd=scratch, check=True, capture_output=True)
    return os.path.join(scratch, "out", "product.xyz")


def main():
    with tempfile.TemporaryDirectory() as scratch:
        product = grow_product(scratch)
        tool = os.path.join(os.environ["VELLOQUIN_TOOLS"], "surface_area")
        run = subprocess.run([tool, product, str(PROBE), str(CALLS)], capture_output=True, text=True, check=True)
    atoms = np.array([[float(x) for x in line.split()[1:]] for line in run.stdout.splitlines() if line.startswith("atom")])
    rows = {line.split()[0]: np.array([float(x) for x in line.split()[1:]]) for line in run.stdout.splitlines()
            if not line.startswith("atom")}

    parameters = freesasa.Parameters({"algorithm": freesasa.ShrakeRupley, "n-points": 5000, "probe-radius": PROBE})
    reference = freesasa.calcCoord(atoms[:, :3].ravel(), atoms[:, 3], parameters).totalArea()

    failures = []
    for name, areas in rows.items():
        spread = areas.std()  # sampling error of one call (100 directions)
        mean = areas.mean()
        print("%s: %d atoms, mean %.2f A^2, one-call spread %.2f, FreeSASA %.2f" % (name, len(atoms), mean, spread, reference))
        if not spread > 0:
            failures.append("%s: no spread" % name)
        # FreeSASA's own error with 5000 points is far below 0.1 %.
        if abs(mean - reference) > 5 * spread / np.sqrt(len(areas)) + 1e-3 * reference:
            failures.append("%s: mean %.2f differs from %.2f" % (name, mean, reference))
        if np.abs(areas - reference).max() > 5 * spread:
            failures.append("%s: a single call lies beyond five times the sampling error" % name)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
