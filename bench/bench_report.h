#pragma once

// What every benchmark says of its figures. Besides its own lines for a
// reader, each figure is printed once as a line that scripts/bench gathers
// into its table:
//
//   figure|<what>|<value>|<goal>|held, missed or not judged
//
// In short mode (OSTREL_BENCH_SHORT=1, as the test run starts them) a program
// takes few samples: the run proves that it works and that its counts are
// the ones it names, and its figures are not judged.

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostrel::bench {

inline bool shortMode()
{
    return qEnvironmentVariableIntValue("OSTREL_BENCH_SHORT") == 1;
}

// How many samples to take of what a full run samples `full` times.
inline int samples(int full)
{
    return shortMode() ? std::min(full, 3) : full;
}

// Google Benchmark's least time per benchmark, in seconds.
inline double minimumSeconds()
{
    return shortMode() ? 0.01 : 0.5;
}

inline void report(const std::string &what, double value, const char *goal, bool held)
{
    const char *verdict = shortMode() ? "not judged" : held ? "held" : "missed";
    std::printf("figure|%s|%.2f|%s|%s\n", what.c_str(), value, goal, verdict);
    std::fflush(stdout);
}

inline void reportAtMost(const std::string &what, double value, double most, const char *goal)
{
    report(what, value, goal, value <= most);
}

// A ratio whose goal is 1: held within a quarter either way.
inline void reportCloseToOne(const std::string &what, double ratio, const char *goal)
{
    report(what, ratio, goal, ratio >= 0.8 && ratio <= 1.25);
}

// Ends the program when a count is not the one its figures name: they would
// measure something else.
inline void requireCount(const char *what, long long counted, long long named)
{
    if (counted == named)
        return;
    std::fprintf(stderr, "%s: %lld where %lld are named\n", what, counted, named);
    std::exit(1);
}

// As requireCount, for counts that may differ by `slack` (a share of `named`).
inline void requireAbout(const char *what, long long counted, long long named, double slack)
{
    if (std::abs(double(counted - named)) <= slack * double(named))
        return;
    std::fprintf(stderr, "%s: %lld where about %lld are named\n", what, counted, named);
    std::exit(1);
}

} // namespace ostrel::bench
