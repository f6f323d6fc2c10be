#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace ostrel {

// The state of an asynchronous value as views see it: loading, then data or
// an error.
class AsyncState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    enum class Status { Loading, Data, Error };
    Q_ENUM(Status)

    using QObject::QObject;

    Status status() const { return m_status; }
    QString error() const { return m_error; }
    bool isLoading() const { return m_status == Status::Loading; }
    bool hasData() const { return m_status == Status::Data; }
    bool hasError() const { return m_status == Status::Error; }

    void setError(const QString &error)
    {
        m_status = Status::Error;
        m_error = error;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

protected:
    void markData()
    {
        m_status = Status::Data;
        m_error.clear();
        Q_EMIT changed();
    }

private:
    Status m_status = Status::Loading;
    QString m_error;
};

// An asynchronous value with its payload; `AsyncValue<void>` for work that
// only completes or fails.
template<typename T>
class AsyncValue : public AsyncState
{
public:
    using AsyncState::AsyncState;

    const std::optional<T> &value() const { return m_value; }

    void setValue(T value)
    {
        m_value = std::move(value);
        markData();
    }

private:
    std::optional<T> m_value;
};

template<>
class AsyncValue<void> : public AsyncState
{
public:
    using AsyncState::AsyncState;

    void setDone() { markData(); }
};

QString describeException(std::exception_ptr error);

// Runs `task` and publishes its outcome in `target`; an exception becomes the
// error state. Nothing is published when the target is gone by then.
template<typename T>
QCoro::Task<> completeAsync(QPointer<AsyncValue<T>> target, QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        if (target)
            target->setValue(std::move(value));
    } catch (...) {
        if (target)
            target->setError(describeException(std::current_exception()));
    }
}

inline QCoro::Task<> completeAsync(QPointer<AsyncValue<void>> target, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
        if (target)
            target->setDone();
    } catch (...) {
        if (target)
            target->setError(describeException(std::current_exception()));
    }
}

} // namespace ostrel
