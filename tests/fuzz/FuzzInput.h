#ifndef VELLOQUIN_TESTS_FUZZ_FUZZINPUT_H
#define VELLOQUIN_TESTS_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// The readers take file names: each input is written to one in-memory file, reused for every
// input, and read back through its /proc/self/fd path.
std::string AsFile(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing

#endif
