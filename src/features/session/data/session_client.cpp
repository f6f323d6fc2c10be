#include "features/session/data/session_client.h"

#include "core/utils/logger.h"
#include "features/session/data/session_crypto.h"
#include "features/session/data/session_error.h"
#include "features/session/data/session_id.h"
#include "features/session/data/session_message_codec.h"

#include <QCryptographicHash>

#include <algorithm>

namespace ostrel::session {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SessionClient"));
    return logger;
}

bool isCancellation(const SessionError &error)
{
    return error.kind() == SessionError::Kind::Cancelled;
}

std::optional<QString> limitedName(const std::optional<QString> &name)
{
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    return name->left(SessionClient::displayNameLimit);
}

} // namespace

SessionClient::SessionClient(SessionKeypair keypair, SessionNetworkConfig config)
    : m_keypair(std::move(keypair)), m_snodes(config), m_storage(config), m_mailbox(m_snodes, m_storage, m_keypair),
      m_sender(m_snodes, m_storage)
{
    m_pollTimer.setInterval(pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

std::shared_ptr<SessionClient> SessionClient::create(SessionKeypair keypair, SessionNetworkConfig config)
{
    return std::shared_ptr<SessionClient>(new SessionClient(std::move(keypair), std::move(config)));
}

SessionClient::~SessionClient() = default;

QCoro::Task<> SessionClient::initialize()
{
    const std::shared_ptr<SessionClient> self = shared_from_this();
    try {
        const bool located = co_await m_mailbox.locate();
        if (m_destroyed)
            co_return;
        if (!located)
            throw SessionError(SessionError::Kind::Network, QStringLiteral("the swarm could not be looked up"));
        setOnline(true);
        log().info(QStringLiteral("Session client initialized for %1, swarm: %2 nodes")
                       .arg(SessionId::shortened(sessionId()))
                       .arg(m_mailbox.swarm().size()));
    } catch (const SessionError &error) {
        if (isCancellation(error) || m_destroyed)
            co_return;
        log().warning(QStringLiteral("Failed to initialize Session client: ") + error.message());
        backOff();
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Failed to initialize Session client: ") + QString::fromUtf8(error.what()));
        backOff();
    }
}

void SessionClient::startPolling()
{
    if (m_destroyed)
        return;
    m_pollTimer.start();
    poll();
}

void SessionClient::stopPolling()
{
    m_pollTimer.stop();
}

bool SessionClient::mayLocateNow() const
{
    return m_retryDelay.count() == 0 || std::chrono::steady_clock::now() >= m_retryAt;
}

void SessionClient::backOff()
{
    m_retryDelay = m_retryDelay.count() == 0 ? firstRetryDelay : std::min(m_retryDelay * 2, longestRetryDelay);
    m_retryAt = std::chrono::steady_clock::now() + m_retryDelay;
    setOnline(false);
}

QCoro::Task<> SessionClient::poll()
{
    if (m_destroyed || m_polling || (!isOnline() && !mayLocateNow()))
        co_return;
    const std::shared_ptr<SessionClient> self = shared_from_this();
    m_polling = true;
    std::vector<StoredMessage> items;
    try {
        items = co_await m_mailbox.fetchNew();
    } catch (const SessionError &error) {
        if (isCancellation(error) || m_destroyed)
            co_return;
        log().warning(QStringLiteral("Poll failed: ") + error.message());
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Poll failed: ") + QString::fromUtf8(error.what()));
    }
    m_polling = false;
    if (m_destroyed)
        co_return;
    if (isOnline()) {
        m_retryDelay = std::chrono::milliseconds(0);
        setOnline(true);
    } else {
        backOff();
    }
    for (const StoredMessage &item : items)
        take(item);
}

void SessionClient::take(const StoredMessage &item)
{
    if (item.hash.isEmpty())
        return;
    const QByteArray digest = QCryptographicHash::hash(item.data, QCryptographicHash::Sha256);
    if (m_seenEnvelopes.contains(digest))
        return;
    m_seenEnvelopes.insert(digest);
    std::optional<SessionMessage> message;
    try {
        message = SessionMessageCodec::decode(SessionCrypto::decryptIncoming(item.data, m_keypair), item.hash);
    } catch (const SessionError &error) {
        log().warning(QStringLiteral("Failed to decrypt message ") + item.hash + QStringLiteral(": ") + error.message());
        return;
    }
    if (!message) {
        log().warning(QStringLiteral("Skipped message %1: not a chat message").arg(item.hash));
        return;
    }
    if (!SessionId::isValid(message->source)) {
        log().warning(QStringLiteral("Skipped message %1: its sender is not a Session ID").arg(item.hash));
        return;
    }
    message->source = message->source.toLower();
    if (message->source == sessionId())
        return;
    message->isOutgoing = false;
    message->displayName = limitedName(message->displayName);
    if (!addToConversation(message->source, *message))
        return;
    rename(message->source, message->displayName);
    Q_EMIT conversationsChanged();
    Q_EMIT messageReceived(*message);
}

bool SessionClient::addToConversation(const QString &contactSessionId, const SessionMessage &message)
{
    std::vector<SessionMessage> &conversation = m_conversations[contactSessionId];
    const bool known = std::any_of(conversation.begin(), conversation.end(),
                                   [&](const SessionMessage &held) { return held.hash == message.hash; });
    if (known)
        return false;
    conversation.insert(conversation.begin(), message);
    const auto present = m_contacts.constFind(contactSessionId);
    SessionContact contact;
    contact.sessionId = contactSessionId;
    contact.displayName = present != m_contacts.cend() && present->displayName ? present->displayName : message.displayName;
    contact.unreadCount = (present != m_contacts.cend() ? present->unreadCount : 0) + (message.isOutgoing ? 0 : 1);
    contact.lastMessage = message;
    m_contacts.insert(contactSessionId, contact);
    return true;
}

void SessionClient::rename(const QString &contactSessionId, const std::optional<QString> &displayName)
{
    const auto contact = m_contacts.find(contactSessionId);
    if (displayName && contact != m_contacts.end())
        contact->displayName = displayName;
}

QCoro::Task<SessionSendResult> SessionClient::sendMessage(QString recipientSessionId, QString text)
{
    SessionSendResult result;
    if (!SessionId::isValid(recipientSessionId)) {
        result.failure = QStringLiteral("%1 is not a Session ID: a Session ID is 05 followed by 64 hexadecimal digits")
                             .arg(recipientSessionId.left(80));
        co_return result;
    }
    if (m_destroyed) {
        result.failure = QStringLiteral("This Session identity was signed out");
        co_return result;
    }
    const std::shared_ptr<SessionClient> self = shared_from_this();
    const QString recipient = recipientSessionId.toLower();
    try {
        const QByteArray envelope = SessionCrypto::encryptForRecipient(SessionMessageCodec::encode(text, sessionId()),
                                                                       SessionId::x25519PublicKey(recipient));
        const QString hash = co_await m_sender.send(envelope, recipient);
        if (m_destroyed)
            throw SessionError(SessionError::Kind::Cancelled, QStringLiteral("signed out"));
        m_seenEnvelopes.insert(QCryptographicHash::hash(envelope, QCryptographicHash::Sha256));
        SessionMessage sent;
        sent.source = sessionId();
        sent.body = text;
        sent.timestamp = QDateTime::currentDateTime();
        sent.isOutgoing = true;
        sent.hash = hash;
        addToConversation(recipient, sent);
        Q_EMIT conversationsChanged();
        log().info(QStringLiteral("Sent message to ") + SessionId::shortened(recipient));
        result.message = sent;
    } catch (const SessionError &error) {
        log().warning(QStringLiteral("Failed to send message: ") + error.message());
        result.failure = isCancellation(error) ? QStringLiteral("This Session identity was signed out") : error.message();
    }
    co_return result;
}

std::vector<SessionContact> SessionClient::getConversations() const
{
    std::vector<SessionContact> contacts(m_contacts.cbegin(), m_contacts.cend());
    std::sort(contacts.begin(), contacts.end(), [](const SessionContact &a, const SessionContact &b) {
        return a.lastMessage.timestamp > b.lastMessage.timestamp;
    });
    return contacts;
}

std::vector<SessionMessage> SessionClient::getMessages(const QString &contactSessionId) const
{
    return m_conversations.value(contactSessionId.toLower());
}

void SessionClient::markAsRead(const QString &contactSessionId)
{
    const auto contact = m_contacts.find(contactSessionId.toLower());
    if (contact == m_contacts.end() || contact->unreadCount == 0)
        return;
    contact->unreadCount = 0;
    Q_EMIT conversationsChanged();
}

void SessionClient::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}

void SessionClient::destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    stopPolling();
    m_snodes.dispose();
    m_storage.dispose();
    m_conversations.clear();
    m_contacts.clear();
}

} // namespace ostrel::session
