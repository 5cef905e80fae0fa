// What the benchmarks share: the clock, the name of the variant being measured,
// and the way decoders take turns and are rated.
#pragma once

#include <stddef.h>
#include <time.h>

#include <algorithm>
#include <vector>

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

// MB/s of output for each of count decoders that take turns on the same input, so
// that a busy machine disturbs them alike; the best of each one's runs counts (at
// least `rounds`, and seconds each in all). run(k) runs decoder k once.
template <typename Run>
std::vector<double> bestRates(size_t count, size_t outputBytes, double seconds, int rounds,
                              Run run) {
    std::vector<double> best(count, 1e30);
    double spent = 0;
    for (int round = 0; round < rounds || spent < seconds * double(count); round++) {
        for (size_t k = 0; k < count; k++) {
            double start = processorSeconds();
            run(k);
            double t = processorSeconds() - start;
            best[k] = std::min(best[k], t);
            spent += t;
        }
    }
    for (double& b : best)
        b = double(outputBytes) / b / 1e6;
    return best;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
