"""Times the relaxation engines against OpenMM's CPU platform on the same systems, in one run.

Runs build/bench/velloquin_bench for the BM_MDStep and BM_OptStep cases (frameworks of about
5,000 and 20,000 atoms with the program's default radii, cutoff 15 and switching from 10
Angstrom, and dynamics of about 13,000 atoms with cutoff 12; one thread and all threads), which
also writes its systems (PSF, naive parameter file, grown coordinates) into a scratch folder; then
builds the same systems in OpenMM (the forces of bench/openmm_potential_bench.py with the same
radii, CutoffNonPeriodic) and times, at the same thread counts:

- a dynamics step: NoseHooverIntegrator (chain of 5, 0.5 fs, 300 K, collision frequency 20/ps
  for the program's tau of 0.05 ps), started from OpenMM's own minimum of the grown structure,
  as the program starts its dynamics from its own first minimisation;
- an optimiser iteration: LocalEnergyMinimizer (L-BFGS) for 50 iterations from the grown
  structure, with a tolerance that no run reaches.

Prints the best time per step of each over the repetitions and their ratio (OpenMM's time over
ours). With --busy N the script starts N busy processes (endless loops, one core each) before
the first case and ends them after the last, so that both programs run on a loaded machine;
--cases takes a benchmark filter (for example 'BM_MDStep/atoms:13000').

    /usr/bin/python3 bench/openmm_relax_bench.py [build/bench/velloquin_bench] [repeats]
                                                 [--busy N] [--cases REGEX]
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "checks",
                                "support"))
from openmm_potential_bench import (busy_processes, command_line, openmm_system,  # noqa: E402
                                    run_ours)
from velloquin_checks import load, read_xyz  # noqa: E402

import openmm  # noqa: E402
import openmm.unit as u  # noqa: E402

STEPS = 50


def system_with_radii(psf, cutoff):
    system = openmm_system(psf)
    for force in system.getForces():
        if isinstance(force, openmm.NonbondedForce):
            force.setCutoffDistance(cutoff / 10)
            force.setSwitchingDistance(1.0)
    return system


def context(system, integrator, threads):
    platform = openmm.Platform.getPlatformByName("CPU")
    return openmm.Context(system, integrator, platform, {"Threads": str(threads)})


def time_md(system, positions, threads, repeats):
    integrator = openmm.NoseHooverIntegrator(300 * u.kelvin, 20 / u.picosecond,
                                             0.0005 * u.picoseconds, 5)
    c = context(system, integrator, threads)
    c.setPositions(positions * u.nanometer)
    openmm.LocalEnergyMinimizer.minimize(c, 10.0, 1000)
    c.setVelocitiesToTemperature(300 * u.kelvin)
    integrator.step(10)
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        integrator.step(STEPS)
        c.getState(getEnergy=True)  # waits for the steps to finish
        best = min(best, (time.perf_counter() - start) / STEPS)
    return best * 1000


def time_opt(system, positions, threads, repeats):
    c = context(system, openmm.VerletIntegrator(0.001), threads)
    best = float("inf")
    for _ in range(repeats):
        c.setPositions(positions * u.nanometer)
        start = time.perf_counter()
        openmm.LocalEnergyMinimizer.minimize(c, 1e-10, STEPS)
        best = min(best, (time.perf_counter() - start) / STEPS)
    return best * 1000


def main():
    bench, repeats, options = command_line(["busy", "cases"])
    cases = options.get("cases", "BM_(MD|Opt)Step")
    with tempfile.TemporaryDirectory() as folder, busy_processes(int(options.get("busy", 0))):
        ours = {}
        for b in run_ours(bench, cases, repeats, folder):
            kind = b["name"].split("/")[0][3:]
            size = int(b["name"].split("atoms:")[1].split("/")[0])
            cutoff = int(b["name"].split("cutoff:")[1].split("/")[0])
            key = (kind, size, cutoff, int(b["threads"]))
            ours[key] = min(ours.get(key, float("inf")), b["ms_per_step"])
        print("%-7s %8s %7s %8s %14s %14s %8s" % ("step", "atoms", "cutoff", "threads", "ours ms",
                                                   "OpenMM ms", "ratio"))
        for (kind, size, cutoff, threads), mine in sorted(ours.items()):
            base = os.path.join(folder, "relax-%d" % size)
            system = system_with_radii(load(base + ".psf", base + "-naive.prm"), cutoff)
            positions = read_xyz(base + ".xyz") / 10
            timer = time_md if kind == "MDStep" else time_opt
            theirs = timer(system, positions, threads, repeats)
            atoms = system.getNumParticles()
            print("%-7s %8d %7d %8d %14.2f %14.2f %8.2f" % (kind[:-4], atoms, cutoff, threads, mine,
                                                             theirs, theirs / mine))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
