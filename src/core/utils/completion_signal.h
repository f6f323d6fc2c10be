#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>

namespace ostrel {

// A signal that completes at most once, and a wait for it with a limit.
class CompletionSignal : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void complete();
    bool isCompleted() const { return m_completed; }
    // True once completed; false when `limit` passed first. A negative
    // limit waits without end.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit = std::chrono::milliseconds(-1));

Q_SIGNALS:
    void completed();

private:
    bool m_completed = false;
};

} // namespace ostrel
