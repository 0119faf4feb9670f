"""The typer's evaluation (scripts/train-typer.py --evaluate) on topology texts without MASS lines.

A file that defines no masses for its types takes the elements from the training text's MASS
lines: it must type as many atoms, and as many correctly, as the same file with those MASS lines
copied in front. Types that neither the file nor the training text gives a MASS line end the
evaluation with a message naming them and exit code 1; MASS lines of the file's own make up for
them.
"""
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

SOURCE_DIR = os.environ["VELLOQUIN_SOURCE_DIR"]
DATA = os.path.join(os.environ["VELLOQUIN_TEST_DATA"], "typer")
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "train-typer.py")

spec = importlib.util.spec_from_file_location("train_typer", SCRIPT)
typer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(typer)


def evaluate(path):
    """Exit code, (right, counted) of the last line or None, and the error text."""
    run = subprocess.run([sys.executable, SCRIPT, "--evaluate", path], capture_output=True,
                         text=True)
    last = (run.stdout.splitlines() or [""])[-1]
    match = re.fullmatch(r"typed correctly: (\d+) of (\d+) atoms \(\d+\.\d\d%\)", last)
    return run.returncode, match and (int(match[1]), int(match[2])), run.stderr


def training_mass_lines(types):
    with open(typer.DEFAULT_DATA, encoding="latin-1") as f:
        return [line for line in f if line.split()[:1] == ["MASS"] and line.split()[2] in types]


def main():
    failures = []
    plain = os.path.join(DATA, "no-mass.rtf")
    ions = os.path.join(DATA, "no-mass-ion.rtf")
    with open(plain) as f:
        text = f.read()
    used = {line.split()[2] for line in text.splitlines() if line.startswith("ATOM ")}
    with tempfile.TemporaryDirectory() as tmp:
        with_masses = os.path.join(tmp, "with-masses.rtf")
        with open(with_masses, "w") as f:
            f.write("".join(training_mass_lines(used)) + text)
        got, want = evaluate(plain), evaluate(with_masses)
        print("without MASS lines: %s; with the training text's: %s" % (got[:2], want[:2]))
        # Ethanol and chlorobenzene: 21 atoms but the lone pair.
        if got[:2] != want[:2] or got[0] != 0 or got[1][1] != 21:
            failures.append("no-mass.rtf typed as %s, with its MASS lines as %s" % (got, want))

        message = ("No MASS line in %s or in the training text %s gives the element of the atom "
                   "types CLA, SOD.\n" % (ions, typer.DEFAULT_DATA))
        got = evaluate(ions)
        print("types without element: exit code %d, %s" % (got[0], got[2].strip()))
        if got != (1, None, message):
            failures.append("no-mass-ion.rtf gave %s" % (got,))

        own = os.path.join(tmp, "own-masses.rtf")
        with open(own, "w") as out, open(ions) as f:
            out.write("MASS  -1  SOD   22.98977 Na\nMASS  -1  CLA   35.45000 Cl\n" + f.read())
        got = evaluate(own)
        print("with MASS lines of its own for the ions: %s" % (got[:2],))
        # Ethanol and the chloride; sodium has no model.
        if got[0] != 0 or got[1] is None or got[1][1] != 10:
            failures.append("own-masses.rtf gave %s" % (got,))
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
