/*
 * Carries room preferences between a Matrix client's account data and a callback. Pulls compare
 * the content's compact JSON with the last one processed and stop when it is the same. A push
 * leaves that remembered JSON alone, so content it stored can come back through a later pull.
 * After dispose no new read or write begins.
 */
#include "features/rooms/data/room_prefs_service.h"

#include "core/providers/async_value.h"
#include "matrix/client/matrix_client.h"

#include <QJsonDocument>
#include <QPointer>

namespace ostrel {

RoomPrefsService::RoomPrefsService(std::shared_ptr<matrix::MatrixClient> client, LoadedCallback onLoaded, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_onLoaded(std::move(onLoaded))
{
}

const QString &RoomPrefsService::accountUserId() const
{
    return m_client->userId();
}

void RoomPrefsService::startListening()
{
    connect(m_client.get(), &matrix::MatrixClient::accountDataChanged, this, [this](const QString &type) {
        if (type == roomPrefsEventType)
            pull();
    });
    pull();
}

void RoomPrefsService::pull()
{
    if (m_disposed)
        return;
    const QJsonObject content = m_client->accountData(roomPrefsEventType);
    if (content.isEmpty())
        return;
    const QByteArray json = QJsonDocument(content).toJson(QJsonDocument::Compact);
    if (json == m_lastPulledJson)
        return;
    try {
        const std::optional<RoomPrefsState> state = roomPrefsFromContent(content);
        // Remembered before the callback runs, so a pull set off by the callback itself finds the
        // same JSON and stops.
        m_lastPulledJson = json;
        if (state)
            m_onLoaded(m_client->userId(), *state);
    } catch (...) {
        // The same content is not read again until it changes.
        m_lastPulledJson = json;
        m_log.warning(QStringLiteral("Failed to pull room prefs from account data: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<> RoomPrefsService::push(RoomPrefsState state)
{
    if (m_disposed)
        co_return;
    QPointer<RoomPrefsService> self(this);
    // This copy keeps the client alive until the request ends, even if the service is destroyed
    // meanwhile.
    const std::shared_ptr<matrix::MatrixClient> client = m_client;
    const QJsonObject content = roomPrefsContent(state);
    try {
        const QString type(roomPrefsEventType);
        co_await client->setAccountData(type, content);
    } catch (...) {
        if (self)
            self->m_log.warning(QStringLiteral("Failed to push room prefs to account data: ") + describeException(std::current_exception()));
    }
}

void RoomPrefsService::dispose()
{
    // The flag stops direct calls and the disconnect stops signals; a push already waiting runs
    // on.
    m_disposed = true;
    disconnect(m_client.get(), nullptr, this, nullptr);
}

} // namespace ostrel
