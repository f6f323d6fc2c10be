#pragma once

#include "core/utils/logger.h"
#include "features/rooms/domain/room_prefs.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace ostrel {

namespace matrix {
class MatrixClient;
} // namespace matrix

// Carries one Matrix account's room preferences to and from its account
// data, so that they follow the account to its other devices. It reads the
// content whenever the account data changes and writes the whole content on
// every push.
class RoomPrefsService : public QObject
{
    Q_OBJECT

public:
    // `onLoaded` receives every content read that differs from the last one.
    using LoadedCallback = std::function<void(const QString &accountUserId, const RoomPrefsState &state)>;

    RoomPrefsService(std::shared_ptr<matrix::MatrixClient> client, LoadedCallback onLoaded, QObject *parent = nullptr);

    const QString &accountUserId() const;
    // Reads the current content, then follows the account data.
    void startListening();
    // Stores `state` as the account's content; a failure is logged.
    QCoro::Task<> push(RoomPrefsState state);
    void dispose();

private:
    void pull();

    std::shared_ptr<matrix::MatrixClient> m_client;
    LoadedCallback m_onLoaded;
    bool m_disposed = false;
    QByteArray m_lastPulledJson;
    Logger m_log{QStringLiteral("RoomPrefsService")};
};

} // namespace ostrel
