// Pragmas that build every function between them for a named instruction set (run-time chosen kernels).
#ifndef KORVAN_CORE_TARGET_PRAGMAS_H
#define KORVAN_CORE_TARGET_PRAGMAS_H

// KORVAN_TARGET_PUSH("avx2") ... KORVAN_TARGET_POP: GCC and clang say it in their own pragmas, and
// unlike a function attribute it reaches the lambdas and inline helpers in between too.
#if defined(__clang__)
#define KORVAN_TARGET_PUSH(isa) _Pragma(KORVAN_TARGET_TEXT(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define KORVAN_TARGET_POP _Pragma("clang attribute pop")
#else
#define KORVAN_TARGET_PUSH(isa) _Pragma("GCC push_options") _Pragma(KORVAN_TARGET_TEXT(GCC target(isa)))
#define KORVAN_TARGET_POP _Pragma("GCC pop_options")
#endif
#define KORVAN_TARGET_TEXT(x) #x

#endif // KORVAN_CORE_TARGET_PRAGMAS_H
