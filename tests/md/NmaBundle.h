#ifndef VELLOQUIN_TESTS_MD_NMABUNDLE_H
#define VELLOQUIN_TESTS_MD_NMABUNDLE_H

#include "chem/Driver.h"
#include "support/RunProgram.h"

namespace testing_support {

// Fills a relaxation bundle with N-methylacetamide (tests/data/charmm/nma.*): the molecule from
// a building-unit file written into dir, the parameter file, the PSF topology and the potential
// with the default settings. Needs the computing resources initialised.
void FillNmaBundle(const TempDir& dir, ostrel::Driver& driver);

}  // namespace testing_support

#endif
