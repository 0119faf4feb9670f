#ifndef OSTREL_CHARMM_VECTORKERNEL_H
#define OSTREL_CHARMM_VECTORKERNEL_H

// Marks for the functions that the compiler builds for the vector units. Their loops vectorise
// only when square roots need not set errno, and their lanes compute exactly what the scalar
// formulas compute only without contraction into fused multiply-adds: CMakeLists.txt builds
// every source that uses these marks with -fno-math-errno -ffp-contract=off (the target
// velloquin_kernels), and elsewhere the marks do not compile.
#if defined(VELLOQUIN_VECTOR_KERNELS) && defined(__NO_MATH_ERRNO__)

// The widest vector unit present, AVX2, or plain code, chosen when the program loads.
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
// The AVX-512 unit with 256-bit lanes (compresses of eight ints); callers check
// PointCloud::HasWideUnit first.
#define OSTREL_WIDE_UNIT __attribute__((target("avx512f,avx512vl")))
// At most 256-bit vectors, never inlined into 512-bit code. (Clang never inlines a
// multiversioned function and refuses the two attributes together.)
#ifdef __clang__
#define OSTREL_NARROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_NARROW_CLONES __attribute__((noinline, target_clones("avx2", "default")))
#endif

#else

#define OSTREL_KERNEL_OUTSIDE_ITS_TARGET \
    _Pragma("GCC error \"vector kernels are built in the target velloquin_kernels (-fno-math-errno -ffp-contract=off); re-run cmake\"")
#define OSTREL_VECTOR_CLONES OSTREL_KERNEL_OUTSIDE_ITS_TARGET
#define OSTREL_WIDE_UNIT OSTREL_KERNEL_OUTSIDE_ITS_TARGET
#define OSTREL_NARROW_CLONES OSTREL_KERNEL_OUTSIDE_ITS_TARGET

#endif

#endif
