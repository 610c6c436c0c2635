// Compiler hints, behind one set of macros; included through whplatform.h.
#ifndef WH_PLATFORM_COMPILER_H
#define WH_PLATFORM_COMPILER_H

// Hints for hot inner code: inline whatever the optimisation level, and
// pointers that do not alias. WH_PRINTF_FORMAT lets the compiler check a
// printf-style format (1-based indexes of the format and its first
// argument).
#if defined(_MSC_VER)
#define WH_FORCE_INLINE __forceinline
#define WH_RESTRICT __restrict
#define WH_PRINTF_FORMAT(formatIndex, firstArgument)
#else
#define WH_FORCE_INLINE __attribute__((always_inline)) inline
#define WH_RESTRICT __restrict__
#define WH_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif

#endif
