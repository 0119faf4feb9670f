#ifndef OSTREL_CHEM_CGENFFTEXT_H
#define OSTREL_CHEM_CGENFFTEXT_H

#include <cstddef>

namespace ostrel {

// The CGenFF 3.1 parameter text (CHARMM General Force Field), embedded at build time.
extern const char CGenFFText[];
extern const std::size_t CGenFFTextSize;

}  // namespace ostrel

#endif
