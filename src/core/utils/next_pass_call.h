#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace ostrel {

// Runs `call` once on the event loop's next pass, however often it is asked
// for before then; nothing runs once `owner` is gone.
class NextPassCall
{
public:
    NextPassCall(QObject *owner, std::function<void()> call)
        : m_owner(owner)
        , m_call(std::move(call))
    {
    }

    void request()
    {
        if (m_queued)
            return;
        m_queued = true;
        QTimer::singleShot(0, m_owner, [this] {
            m_queued = false;
            m_call();
        });
    }

private:
    QObject *m_owner;
    std::function<void()> m_call;
    bool m_queued = false;
};

} // namespace ostrel
