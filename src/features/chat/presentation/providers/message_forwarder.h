#pragma once

#include "core/utils/logger.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace ostrel {

class ProviderContainer;

// Forwards a loaded message of one room into another Matrix room through the
// current Matrix account's client, and says how it went. A room that client
// does not hold, encrypted media and a failed send each end in `failed`;
// without a client the forward ends silently. The outcome is reported only
// while this object (its view) still exists.
class MessageForwarder : public QObject
{
    Q_OBJECT

public:
    explicit MessageForwarder(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    explicit MessageForwarder(ProviderContainer &container, QObject *parent = nullptr);

    Q_INVOKABLE void forward(const QString &fromRoomId, const QString &eventId, const QString &toRoomId);

Q_SIGNALS:
    // "Forwarded to " and the room's name.
    void forwarded(const QString &message);
    // "Forward failed: " and the reason.
    void failed(const QString &message);

private:
    QCoro::Task<> run(QString fromRoomId, QString eventId, QString toRoomId);
    ProviderContainer *container() const;

    ProviderContainer *m_container = nullptr;
    Logger m_log{QStringLiteral("ForwardRoomPicker")};
};

} // namespace ostrel
