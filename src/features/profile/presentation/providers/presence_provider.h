#pragma once

#include "core/providers/provider_container.h"
#include "matrix/sync/sync_response.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

// A status message for one line: line breaks and other control characters
// as spaces, runs of white space as one.
QString statusLineOf(const QString &statusMessage);

// One Matrix user's presence through the current Matrix client: first the
// presence the client knows or fetches, then every change the client
// reports for that user. Without a signed-in client it stays unknown. A
// failed fetch leaves it unknown and the changes are followed still.
class PresenceState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool known READ isKnown NOTIFY changed)
    // "online", "unavailable", "offline" as the homeserver says; "unknown"
    // while nothing is known.
    Q_PROPERTY(QString presence READ presenceType NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)

public:
    PresenceState(QString userId, std::shared_ptr<matrix::MatrixClient> client, QObject *parent = nullptr);

    const std::optional<matrix::PresenceEvent> &value() const { return m_value; }
    bool isKnown() const { return m_value.has_value(); }
    QString presenceType() const;
    QString statusMessage() const { return m_value ? m_value->statusMessage : QString(); }
    QString statusLine() const { return statusLineOf(statusMessage()); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> fetch();
    void take(const matrix::PresenceEvent &presence);

    QString m_userId;
    std::shared_ptr<matrix::MatrixClient> m_client;
    std::optional<matrix::PresenceEvent> m_value;
};

// The own status message of the current Matrix client's user, following
// the own presence; none without a signed-in client or a status.
class OwnStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString statusMessage READ text NOTIFY changed)
    Q_PROPERTY(QString statusLine READ line NOTIFY changed)

public:
    explicit OwnStatus(std::shared_ptr<PresenceState> presence, QObject *parent = nullptr);

    std::optional<QString> statusMessage() const;
    QString text() const { return statusMessage().value_or(QString()); }
    QString line() const { return m_presence ? m_presence->statusLine() : QString(); }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<PresenceState> m_presence;
};

extern const FamilyProvider<PresenceState> presenceProvider;
extern const Provider<OwnStatus> ownStatusProvider;

// Publishes the own status (presence online); an empty message clears it.
// A failure is logged and thrown.
QCoro::Task<> setUserStatus(std::shared_ptr<matrix::MatrixClient> client, QString message);

} // namespace ostrel
