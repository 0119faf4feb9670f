#include "charmm/VectorUnit.h"

namespace ostrel {

VectorUnit::Level VectorUnit::Widest()
{
    __builtin_cpu_init();  // also called during static initialisation
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return AVX512;
    return __builtin_cpu_supports("avx2") ? AVX2 : Plain;
}

VectorUnit::Level VectorUnit::active = VectorUnit::Widest();

VectorUnit::Level VectorUnit::SetLimit(Level limit)
{
    const Level widest = Widest();
    active = limit < widest ? limit : widest;
    return active;
}

}  // namespace ostrel
