#pragma once

#include "matrix/crypto/megolm_inbound_session.h"
#include "matrix/e2ee/crypto_records.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <map>
#include <set>
#include <utility>

namespace ostrel::matrix::e2ee {

// Where a room key came from.
struct GroupSessionOrigin
{
    QString roomId;
    QString senderKey;         // Curve25519 key of the device that made the session
    QString claimedEd25519Key; // the Ed25519 key that device claimed
    bool forwarded = false;    // handed on by another device: its maker is not vouched for
    QStringList forwardingChain;
};

// A room key this device can decrypt with, and where it came from.
struct InboundGroupSession
{
    GroupSessionOrigin origin;
    crypto::MegolmInboundSession session;
};

// The Megolm keys this device holds, by room and session id. A key is never
// replaced by a worse one: a forwarded key does not replace one received from
// its maker, and a key that starts later does not replace one that starts
// earlier. A key whose sender differs from the known one's is refused.
class InboundGroupSessions
{
public:
    void restore(const CryptoRecords &records, const QByteArray &pickleKey);

    // Keeps `session` for `origin` unless a better key is held; true when kept.
    bool add(GroupSessionOrigin origin, crypto::MegolmInboundSession session);
    InboundGroupSession *find(const QString &roomId, const QString &sessionId);
    // Room and session ids of every held key.
    QList<std::pair<QString, QString>> ids() const;

    // Pickles what changed since the last call into `out`.
    void collectChanges(CryptoRecords &out, const QByteArray &pickleKey);

private:
    using Key = std::pair<QString, QString>; // room id, session id

    bool isBetter(const InboundGroupSession &held, const GroupSessionOrigin &origin,
                  const crypto::MegolmInboundSession &candidate) const;

    std::map<Key, InboundGroupSession> m_sessions; // move-only values
    std::set<Key> m_changed;
};

} // namespace ostrel::matrix::e2ee
