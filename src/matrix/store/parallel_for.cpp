/*
 * Splits an index range over a few threads by stride and gathers their exceptions, so that one can
 * be rethrown on the calling thread.
 */
#include "matrix/store/parallel_for.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace ostrel::matrix {

namespace {

constexpr qsizetype maxThreads = 4;

} // namespace

void parallelFor(qsizetype count, qsizetype minPerThread, const std::function<void(qsizetype)> &work)
{
    // With minPerThread 300, a count of 1000 gives 3 threads and a count of 100 gives 0, raised to
    // 1.
    const qsizetype threads = std::clamp<qsizetype>(count / std::max<qsizetype>(minPerThread, 1), 1, maxThreads);
    std::vector<std::exception_ptr> failures(threads);
    // With 3 threads, part 1 takes 1, 4, 7 and so on. A throw ends its own part only, and each
    // part writes just its own slot of `failures`.
    const auto runPart = [&](qsizetype part) {
        try {
            for (qsizetype i = part; i < count; i += threads)
                work(i);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    {
        // The jthreads join at the end of this block, so `failures` is complete before it is read.
        std::vector<std::jthread> helpers;
        for (qsizetype part = 1; part < threads; ++part)
            helpers.emplace_back(runPart, part);
        runPart(0);
    }
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace ostrel::matrix
