#pragma once

#include "matrix/crypto/sas.h"
#include "matrix/verification/sas_display.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace ostrel::matrix::verification {

// What a verification needs of the device it runs on.
struct VerificationContext
{
    QString userId;
    QString deviceId;
    QString ed25519Key;
    // The Ed25519 key of another device as the device list holds it.
    std::function<std::optional<QString>(const QString &userId, const QString &deviceId)> deviceKey;
    // Records that the other side's device proved its key.
    std::function<void(const QString &userId, const QString &deviceId)> markVerified;
    // A user's published cross-signing master key (this user's included);
    // nothing when none is known.
    std::function<std::optional<QString>(const QString &userId)> masterKey;
    // Records that the other side proved the master key it holds for its user.
    std::function<void(const QString &userId, const QString &masterKey)> markMasterVerified;
};

// One interactive verification with the short-authentication-string method
// (m.sas.v1: curve25519-hkdf-sha256, sha256, hkdf-hmac-sha256.v2), from the
// request to "done" or a cancel, between this device and one device of
// another user or of this user. It is the same exchange over to-device
// messages (the flow id is the "transaction_id") and in a room (the flow id is
// the request event's id, and every later event refers to it); the owner
// routes the messages, the flow checks them and answers through `outgoing`.
// Any step out of order, a commitment or MAC that does not match, an unknown
// method, a rejected comparison or a time-out without progress cancels it,
// and a cancel is sent whenever this side abandons the flow.
class VerificationFlow : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Requested,  // the other side asks; accept() or cancel()
        Waiting,    // waiting for the other side (to accept, start or send its key)
        Comparing,  // emoji and decimals ready: confirm() or mismatch()
        Confirmed,  // this side confirmed; waiting for the other side's MAC and done
        Done,       // both sides proved their keys
        Cancelled,  // see cancelCode(), cancelReason(), cancelledByUs()
    };
    Q_ENUM(State)

    enum class Transport { ToDevice, Room };

    // A flow this side requested (`incoming` false) or was asked for. An
    // outgoing request to several devices has no peer device until one of
    // them answers; `requestedDevices` are told when another one did.
    VerificationFlow(VerificationContext context, Transport transport, QString flowId, QString peerUserId,
                     QString peerDeviceId, bool incoming, int timeoutMs, QObject *parent = nullptr);

    const QString &flowId() const { return m_flowId; }
    Transport transport() const { return m_transport; }
    const QString &peerUserId() const { return m_peerUserId; }
    const QString &peerDeviceId() const { return m_peerDeviceId; }
    bool isIncoming() const { return m_incoming; }
    State state() const { return m_state; }
    bool isFinished() const { return m_state == State::Done || m_state == State::Cancelled; }
    // Set from Comparing on; empty before.
    const QList<SasEmoji> &emoji() const { return m_emoji; }
    std::optional<std::array<int, 3>> decimals() const { return m_decimals; }
    const QString &cancelCode() const { return m_cancelCode; }
    const QString &cancelReason() const { return m_cancelReason; }
    bool cancelledByUs() const { return m_cancelledByUs; }

    void setRequestedDevices(QStringList deviceIds) { m_requestedDevices = std::move(deviceIds); }

    // Accepts an incoming request (sends "ready"); the requester starts.
    void accept();
    // The emoji match: sends this side's MAC.
    void confirm();
    // The emoji differ: cancels with m.mismatched_sas.
    void mismatch();
    // Abandons the flow (a dismissed dialog included): cancels with `code`.
    void cancel(const QString &code = QStringLiteral("m.user"), const QString &reason = QString());

    // An event of the flow from `senderUserId` (the flow id already matched).
    void receive(const QString &type, const QJsonObject &content, const QString &senderUserId);

Q_SIGNALS:
    void stateChanged();
    // A message to send: to the peer device, or (non-empty `devices`) to
    // those devices of the peer user. In a room `devices` is ignored. The
    // content already carries the flow id.
    void outgoing(const QString &type, const QJsonObject &content, const QStringList &devices);

private:
    bool isStarter() const { return m_weStarted; }
    void send(const QString &type, QJsonObject content, const QStringList &devices = {});
    void setState(State state);
    void touch();
    bool isFromAnotherAskedDevice(const QJsonObject &content) const;
    void tellAcceptedElsewhere(const QStringList &devices);
    void receiveReady(const QJsonObject &content);
    void receiveStart(const QJsonObject &content);
    void receiveAccept(const QJsonObject &content);
    void receiveKey(const QJsonObject &content);
    void receiveMac(const QJsonObject &content);
    void receiveDone();
    void receiveCancel(const QJsonObject &content);
    void sendStart();
    void keysExchanged(const QString &theirKey);
    QString sasInfo(const QString &theirKey) const;
    QString macInfo(const QString &fromUser, const QString &fromDevice, const QString &toUser,
                    const QString &toDevice) const;
    void sendMac();
    void checkMac();
    void maybeFinish();
    void fail(const QString &code, const QString &reason);

    VerificationContext m_context;
    Transport m_transport;
    QString m_flowId;
    QString m_peerUserId;
    QString m_peerDeviceId;
    QStringList m_requestedDevices;
    bool m_incoming;
    State m_state;
    QTimer m_timeout;

    bool m_ready = false;
    bool m_weStarted = false;
    QJsonObject m_start; // the start in use, as sent or received
    QString m_commitment;
    std::optional<crypto::Sas> m_sas;
    std::optional<crypto::EstablishedSas> m_established;
    QList<SasEmoji> m_emoji;
    std::optional<std::array<int, 3>> m_decimals;
    bool m_confirmed = false;
    std::optional<QJsonObject> m_theirMac;
    bool m_macVerified = false;
    bool m_doneReceived = false;

    QString m_cancelCode;
    QString m_cancelReason;
    bool m_cancelledByUs = false;
};

} // namespace ostrel::matrix::verification
