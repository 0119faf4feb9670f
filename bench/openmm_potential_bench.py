"""Times the CHARMM potential against OpenMM's CPU platform on the same systems, in one run.

Runs build/bench/velloquin_bench for the CalcEnergyGrad cases, which also writes its systems
(PSF, parameter file, coordinates) into a scratch folder; then builds the same systems in OpenMM
(bonded forces and the native NonbondedForce, CutoffNonPeriodic, switching from 10 to 12
Angstrom, 1-4 pairs as exceptions) and times one energy and force evaluation at one thread and
at all threads. Prints the best time per evaluation of each over the repetitions and their ratio
(OpenMM's time over ours).

Both programs run as a user runs them: the program chooses its own OpenMP waiting behaviour
(an OMP_WAIT_POLICY or GOMP_SPINCOUNT in the environment is passed on). With --busy N the script
starts N busy processes (endless loops, one core each) before the first case and ends them after
the last; --cases takes a benchmark filter (for example 'BM_CalcEnergyGrad/.*/threads:1/').

    /usr/bin/python3 bench/openmm_potential_bench.py [build/bench/velloquin_bench] [repeats]
                                                     [--busy N] [--cases REGEX]
"""
import contextlib
import json
import math
import os
import subprocess
import sys
import tempfile
import time
import warnings

warnings.filterwarnings("ignore")
import openmm
import openmm.unit as u

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "checks",
                                "support"))
from velloquin_checks import KCAL, bonded_forces, load, pair_lists, read_xyz  # noqa: E402


def openmm_system(psf, scaling14=1.0):
    system = openmm.System()
    for a in psf.atoms:
        system.addParticle(a.mass)
    forces, _ = bonded_forces(psf)
    nb = openmm.NonbondedForce()
    nb.setNonbondedMethod(openmm.NonbondedForce.CutoffNonPeriodic)
    nb.setCutoffDistance(1.2)
    nb.setUseSwitchingFunction(True)
    nb.setSwitchingDistance(1.0)
    nb.setReactionFieldDielectric(1.0)
    for a in psf.atoms:
        nb.addParticle(a.charge, 2 * a.rmin / 2 ** (1 / 6) / 10, -a.epsilon * KCAL)
    excluded, pairs14 = pair_lists(psf)
    for i, j in sorted(excluded):
        ai, aj = psf.atoms[i], psf.atoms[j]
        if (i, j) in pairs14:
            nb.addException(i, j, ai.charge * aj.charge * scaling14,
                            (ai.rmin_14 + aj.rmin_14) / 2 ** (1 / 6) / 10,
                            math.sqrt(ai.epsilon_14 * aj.epsilon_14) * KCAL)
        else:
            nb.addException(i, j, 0.0, 0.1, 0.0)
    for f in forces + [nb]:
        system.addForce(f)
    return system


def time_openmm(system, positions, threads, repeats):
    platform = openmm.Platform.getPlatformByName("CPU")
    context = openmm.Context(system, openmm.VerletIntegrator(0.001), platform,
                             {"Threads": str(threads)})
    context.setPositions(positions * u.nanometer)
    context.getState(getEnergy=True, getForces=True)  # neighbour list and warm-up
    best = float("inf")
    for _ in range(repeats):
        count, start = 0, time.perf_counter()
        while True:
            context.getState(getEnergy=True, getForces=True)
            count += 1
            elapsed = time.perf_counter() - start
            if elapsed > 0.5 and count >= 3:
                break
        best = min(best, elapsed / count)
    return best * 1000


def command_line(names=("busy",)):
    """The benchmark program, the repetitions and the options --NAME VALUE of the given names
    from the command line."""
    words, options = [], {}
    args = iter(sys.argv[1:])
    for word in args:
        if word.startswith("--") and word[2:] in names:
            options[word[2:]] = next(args)
        else:
            words.append(word)
    bench = words[0] if words else "build/bench/velloquin_bench"
    repeats = int(words[1]) if len(words) > 1 else 3
    return bench, repeats, options


@contextlib.contextmanager
def busy_processes(count):
    """count processes that each keep one core busy while the block runs."""
    procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]
    try:
        time.sleep(0.5 if procs else 0)
        yield
    finally:
        for p in procs:
            p.kill()
            p.wait()


def run_ours(bench, cases, repeats, folder):
    """Runs the benchmark cases matching the filter cases, their systems exported into folder;
    the result of every repetition."""
    env = dict(os.environ, VELLOQUIN_BENCH_EXPORT=folder)
    out = subprocess.run([bench, "--benchmark_filter=" + cases, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repeats],
                         env=env, check=True, capture_output=True, text=True).stdout
    return [b for b in json.loads(out)["benchmarks"] if b.get("run_type") != "aggregate"]


def main():
    bench, repeats, options = command_line(["busy", "cases"])
    with tempfile.TemporaryDirectory() as folder, busy_processes(int(options.get("busy", 0))):
        # Best of the repetitions on both sides: other work on the machine only slows a run.
        ours = {}
        for b in run_ours(bench, options.get("cases", "BM_CalcEnergyGrad"), repeats, folder):
            key = (int(b["name"].split("atoms:")[1].split("/")[0]), int(b["threads"]))
            ours[key] = min(ours.get(key, float("inf")), b["real_time"])
        print("%8s %8s %14s %14s %8s" % ("atoms", "threads", "ours ms", "OpenMM ms", "ratio"))
        for (atoms, threads), mine in sorted(ours.items()):
            # The potential cases' systems (a filter may also pick cases that export others).
            size = sorted(int(f[:-4]) for f in os.listdir(folder)
                          if f.endswith(".psf") and f[:-4].isdigit())
            base = os.path.join(folder, "%d" % size[0 if atoms < 50000 else -1])
            psf = load(base + ".psf", base + "-naive.prm")
            system = openmm_system(psf)
            positions = read_xyz(base + ".xyz") / 10
            theirs = time_openmm(system, positions, threads, repeats)
            print("%8d %8d %14.2f %14.2f %8.2f" % (atoms, threads, mine, theirs, theirs / mine))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
