#pragma once

// Stand-in search sources for the search notifiers' tests: answers that come
// after chosen delays, and the hits' event ids to compare.

#include "features/search/domain/message_search_result.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QStringList>

#include <stdexcept>

namespace ostrel::testing {

// Answers `answer` after `delayMs`, or fails with `failure` when it is set.
// Without a delay the answer comes in the same turn of the event loop.
template<typename T>
QCoro::Task<T> answerLater(int delayMs, T answer, QString failure = {})
{
    if (delayMs > 0) {
        auto wait = QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        co_await std::move(wait);
    }
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    co_return answer;
}

// The answer of `task`, counted in `answers` once it has come.
template<typename T>
QCoro::Task<T> counted(QCoro::Task<T> task, int &answers)
{
    T answer = co_await std::move(task);
    ++answers;
    co_return answer;
}

inline QStringList ids(const std::vector<MessageSearchResult> &results)
{
    QStringList list;
    for (const auto &result : results)
        list.append(result.eventId);
    return list;
}

} // namespace ostrel::testing
