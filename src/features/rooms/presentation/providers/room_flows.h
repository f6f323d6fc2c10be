#pragma once

#include "core/providers/provider_container.h"
#include "matrix/api/directory_requests.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

// The room forms' requests through the current Matrix client: creating a
// room, joining one by id or alias, starting a direct chat. Each takes the
// form it runs for (`view`); its answer, succeeded or failed, goes to that
// form only while it exists. Each gives false and starts nothing when its
// input is not valid or no Matrix client is current.
class RoomFlows : public QObject
{
    Q_OBJECT

public:
    explicit RoomFlows(ProviderContainer &container, QObject *parent = nullptr);

    ProviderContainer &container() const { return m_container; }

    Q_INVOKABLE static bool isRoomIdOrAlias(const QString &text);
    Q_INVOKABLE static bool isUserId(const QString &text);

    // A private room named `name` (trimmed, not blank) with the trimmed
    // topic when there is one, Megolm-encrypted when `encrypted`.
    Q_INVOKABLE bool createRoom(QObject *view, const QString &name, const QString &topic, bool encrypted);
    Q_INVOKABLE bool joinRoom(QObject *view, const QString &roomIdOrAlias);
    // Encrypted when this client has encryption and the user has published
    // device keys.
    Q_INVOKABLE bool startDirectChat(QObject *view, const QString &userId);
    // The direct chat with a user whose profile is shown, as
    // startDirectChat; its failure reads "Failed to start chat: ".
    Q_INVOKABLE bool messageUser(QObject *view, const QString &userId);

Q_SIGNALS:
    void succeeded(QObject *view, const QString &roomId);
    void failed(QObject *view, const QString &message);

private:
    using ClientPtr = std::shared_ptr<matrix::MatrixClient>;

    ClientPtr currentClient() const;
    QCoro::Task<> create(QPointer<QObject> view, ClientPtr client, matrix::directory_requests::CreateRoomOptions options);
    QCoro::Task<> join(QPointer<QObject> view, ClientPtr client, QString roomIdOrAlias);
    QCoro::Task<> startChat(QPointer<QObject> view, ClientPtr client, QString userId, QString failurePrefix);
    void report(const QPointer<QObject> &view, const QString &roomId);
    void reportFailure(const QPointer<QObject> &view, const QString &prefix);

    ProviderContainer &m_container;
};

inline const Provider<RoomFlows> roomFlowsProvider{"roomFlowsProvider", [](Ref &ref) {
    return makeValue<RoomFlows>(ref.container());
}};

} // namespace ostrel
