#pragma once

#include <QtGlobal>

#include <functional>

namespace ostrel::matrix {

// Runs `work(i)` for every i in [0, count) on up to four threads (the
// calling one included), each taking at least `minPerThread` of them, so
// that a small count stays on the calling thread. Returns when all are done,
// rethrowing the first failure.
void parallelFor(qsizetype count, qsizetype minPerThread, const std::function<void(qsizetype)> &work);

} // namespace ostrel::matrix
