// What the benchmarks share: the clock, and the name of the variant being measured.
#pragma once

#include <time.h>

// The native build's own code, unless the build names the stub's variant.
#ifndef BENCH_VARIANT
#define BENCH_VARIANT "native build"
#endif

// The thread's processor time: what others running on the machine take is not
// counted, which wall time would.
inline double processorSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
