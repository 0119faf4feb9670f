#ifndef OSTREL_CHARMM_VECTORUNIT_H
#define OSTREL_CHARMM_VECTORUNIT_H

// The vector units that the force field's kernels use, and the marks of those kernels. A kernel
// is a function whose loops the compiler turns into vector code: its body runs through
// VectorUnit::Run, which compiles it once for each unit (AVX-512, AVX2, plain) and picks the
// widest unit that the processor has and the limit allows. Their loops vectorise only when
// square roots need not set errno, and their lanes compute exactly what the scalar formulas
// compute only without contraction into fused multiply-adds: CMakeLists.txt builds every source
// that uses the marks with -fno-math-errno -ffp-contract=off (the target velloquin_kernels), and
// elsewhere the marks do not compile.

namespace ostrel {

class VectorUnit {
public:
    enum Level { Plain = 0, AVX2 = 1, AVX512 = 2 };

    // The widest unit that the processor has (AVX512 needs the F and VL extensions).
    static Level Widest();
    // The unit the kernels use: the widest present, at most the limit.
    static Level Active() { return active; }
    // Caps the unit (the tests run every path this way); returns the unit now active.
    static Level SetLimit(Level limit);

    // Calls body(args...) compiled for the active unit; body is a lambda marked OSTREL_INLINE
    // that captures nothing (what its loops read comes in as arguments, so that the compiler
    // keeps it in registers).
    template <class Body, class... Args>
    static void Run(Body body, Args&&... args);
    // The same with at most AVX2 (256-bit lanes): for scattered loads, whose eight-lane form
    // costs more than it gains.
    template <class Body, class... Args>
    static void RunNarrow(Body body, Args&&... args);

private:
    static Level active;
};

}  // namespace ostrel

#define OSTREL_INLINE __attribute__((always_inline))

#if defined(VELLOQUIN_VECTOR_KERNELS) && defined(__NO_MATH_ERRNO__)

// The AVX-512 unit with 256-bit forms of its instructions (compresses of eight ints).
#define OSTREL_WIDE_UNIT __attribute__((target("avx512f,avx512vl")))

namespace ostrel {
namespace vector_unit {

template <class Body, class... Args>
__attribute__((target("avx512f"), noinline)) void OnAVX512(Body& body, Args&... args)
{
    body(args...);
}
template <class Body, class... Args>
__attribute__((target("avx2"), noinline)) void OnAVX2(Body& body, Args&... args)
{
    body(args...);
}
template <class Body, class... Args>
__attribute__((noinline)) void OnPlain(Body& body, Args&... args)
{
    body(args...);
}

}  // namespace vector_unit

template <class Body, class... Args>
void VectorUnit::Run(Body body, Args&&... args)
{
    if (active == AVX512)
        vector_unit::OnAVX512(body, args...);
    else if (active == AVX2)
        vector_unit::OnAVX2(body, args...);
    else
        vector_unit::OnPlain(body, args...);
}

template <class Body, class... Args>
void VectorUnit::RunNarrow(Body body, Args&&... args)
{
    if (active != Plain)
        vector_unit::OnAVX2(body, args...);
    else
        vector_unit::OnPlain(body, args...);
}

}  // namespace ostrel

#else

#define OSTREL_KERNEL_OUTSIDE_ITS_TARGET                                                         \
    _Pragma("GCC error \"vector kernels are built in the target velloquin_kernels "             \
            "(-fno-math-errno -ffp-contract=off); re-run cmake\"")
#define OSTREL_WIDE_UNIT OSTREL_KERNEL_OUTSIDE_ITS_TARGET

namespace ostrel {

template <class Body, class... Args>
void VectorUnit::Run(Body, Args&&...)
{
    static_assert(sizeof(Body) == 0, "vector kernels are built in the target velloquin_kernels "
                                     "(-fno-math-errno -ffp-contract=off); re-run cmake");
}
template <class Body, class... Args>
void VectorUnit::RunNarrow(Body, Args&&...)
{
    static_assert(sizeof(Body) == 0, "vector kernels are built in the target velloquin_kernels "
                                     "(-fno-math-errno -ffp-contract=off); re-run cmake");
}

}  // namespace ostrel

#endif

#endif
