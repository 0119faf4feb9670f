#!/usr/bin/env bash
# Installs the Debian packages that Velloquin builds and tests with. Safe to run again.
set -euo pipefail
packages=(cmake g++ make libeigen3-dev libboost-dev liblbfgs-dev libgtest-dev libbenchmark-dev
  # LLVM's OpenMP runtime, which the program runs on
  libomp-14-dev
  # the force-field tests on older processors
  qemu-user
  # independent checks: OpenMM, ParmEd, FreeSASA, meshio, ASE, Open Babel, NumPy, SciPy, PyTorch
  python3-simtk libopenmm-plugins python3-parmed python3-freesasa python3-meshio python3-ase
  openbabel python3-numpy python3-scipy python3-torch
  # fuzzing: clang with libFuzzer
  clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y "${missing[@]}"
