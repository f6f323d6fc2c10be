/*
 * Runs one Session identity, from stored history through polling to sending. initialize() fills
 * m_conversations and m_contacts from the store and looks up the own swarm; poll() then fetches
 * items and passes each through take() into addToConversation(), while sendMessage() and
 * retryMessage() both end in deliver(). Changes gather in m_unsaved and m_unsavedContacts until
 * save() hands them to the store in one batch. The coroutines share these fields, and destroy()
 * can run while one is suspended, so they check m_destroyed on resuming before they touch the
 * state. Conversations and contacts are keyed by the lower-case Session ID.
 */
#include "features/session/data/session_client.h"

#include "core/utils/logger.h"
#include "features/session/data/session_crypto.h"
#include "features/session/data/session_error.h"
#include "features/session/data/session_id.h"
#include "features/session/data/session_message_codec.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace ostrel::session {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SessionClient"));
    return logger;
}

// initialize() and poll() end quietly on a cancellation instead of counting it as a network
// failure; deliver() words it as a sign-out.
bool isCancellation(const SessionError &error)
{
    return error.kind() == SessionError::Kind::Cancelled;
}

// A missing or blank name becomes no name, so that it cannot replace one already known. The trim
// serves only the test: a name of 130 characters comes back as its first 100, outer spaces
// included.
std::optional<QString> limitedName(const std::optional<QString> &name)
{
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    return name->left(SessionClient::displayNameLimit);
}

} // namespace

// m_mailbox and m_sender are built from m_snodes, m_storage and m_keypair, so those must stay
// declared before them in the class.
SessionClient::SessionClient(SessionKeypair keypair, SessionNetworkConfig config, std::shared_ptr<SessionStore> store)
    : m_keypair(std::move(keypair)), m_snodes(config), m_storage(config), m_mailbox(m_snodes, m_storage, m_keypair),
      m_sender(m_snodes, m_storage), m_store(std::move(store))
{
    m_pollTimer.setInterval(pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

std::shared_ptr<SessionClient> SessionClient::create(SessionKeypair keypair, SessionNetworkConfig config,
                                                     std::shared_ptr<SessionStore> store)
{
    // The constructor is private, which rules out std::make_shared. The shared pointer must exist
    // before initialize(), poll() or deliver() runs, because each calls shared_from_this().
    return std::shared_ptr<SessionClient>(new SessionClient(std::move(keypair), std::move(config), std::move(store)));
}

QCoro::Task<> SessionClient::restoreStored()
{
    if (!m_store || m_restored)
        co_return;
    // Set before the first suspension, so that a second call made during the load does not add the
    // stored messages twice. A failed load is not tried again either.
    m_restored = true;
    SessionStoredState state;
    try {
        state = co_await m_store->load();
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Failed to read stored Session conversations: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (m_destroyed)
        co_return;
    // The mailbox gets its position before the first lookup or poll, so fetching goes on where the
    // last run stopped. Recording the same value as saved keeps save() from writing it back
    // unchanged.
    m_mailbox.resumeAfter(state.lastHash);
    m_savedLastHash = state.lastHash;
    for (const SessionStoredMessage &stored : state.messages) {
        // Digests are stored as hex text but compared as raw bytes. With them back in the set, an
        // envelope already shown in an earlier run is not taken again under another hash.
        m_seenEnvelopes.insert(QByteArray::fromHex(stored.envelopeDigest.toLatin1()));
        std::vector<SessionMessage> &conversation = m_conversations[stored.contactSessionId];
        conversation.insert(conversation.begin(), SessionMessage{stored.source, stored.body,
                                                                 QDateTime::fromMSecsSinceEpoch(stored.sentAtMs), stored.isOutgoing,
                                                                 stored.hash, stored.displayName});
    }
    for (const SessionStoredUnsent &stored : state.unsent) {
        SessionMessage unsent{sessionId(), stored.body, QDateTime::fromMSecsSinceEpoch(stored.writtenAtMs), true, std::nullopt, std::nullopt};
        // Whatever state the message had when the last run ended, no delivery is running for it
        // now. Failed is the state that retryMessage() and discardMessage() accept.
        unsent.delivery = SessionMessage::Delivery::Failed;
        unsent.unsentId = stored.unsentId;
        m_conversations[stored.contactSessionId].push_back(unsent);
    }
    // Stored and unsent messages were added separately, so each conversation is sorted newest
    // first here. This must come before the contacts are built, since they take front() as their
    // last message.
    for (std::vector<SessionMessage> &conversation : m_conversations)
        std::stable_sort(conversation.begin(), conversation.end(),
                         [](const SessionMessage &a, const SessionMessage &b) { return a.timestamp > b.timestamp; });
    for (const SessionStoredContact &stored : state.contacts) {
        // A contact without messages has no last message to show, so it is left out. constFind()
        // also avoids creating an empty conversation for it.
        const auto conversation = m_conversations.constFind(stored.contactSessionId);
        if (conversation == m_conversations.cend() || conversation->empty())
            continue;
        m_contacts.insert(stored.contactSessionId,
                          SessionContact{stored.contactSessionId, stored.displayName, stored.unreadCount, conversation->front()});
    }
    if (!m_contacts.isEmpty())
        Q_EMIT conversationsChanged();
}

void SessionClient::save()
{
    if (!m_store)
        return;
    // The pending changes are moved out and the member is left empty, so the next save() carries
    // only what came later.
    SessionStoredChanges changes = std::exchange(m_unsaved, {});
    // Contacts are noted by ID and read only now, so several changes to one contact since the last
    // write become a single row with its latest name and unread count.
    for (const QString &contactSessionId : std::as_const(m_unsavedContacts)) {
        const SessionContact contact = m_contacts.value(contactSessionId);
        changes.contacts.push_back({contactSessionId, contact.displayName, contact.unreadCount});
    }
    m_unsavedContacts.clear();
    // The mailbox position travels in the same batch as the messages and is included only when it
    // moved. A poll that brought nothing new therefore writes nothing.
    if (m_mailbox.lastHash() != m_savedLastHash) {
        changes.lastHash = m_mailbox.lastHash();
        m_savedLastHash = m_mailbox.lastHash();
    }
    if (!changes.messages.empty() || !changes.contacts.empty() || changes.lastHash || !changes.unsent.empty() || !changes.unsentGone.isEmpty())
        m_store->save(std::move(changes));
}

SessionClient::~SessionClient() = default;

QCoro::Task<> SessionClient::initialize()
{
    const std::shared_ptr<SessionClient> self = shared_from_this();
    // History comes back before the swarm lookup, so conversations can be shown even when the
    // network is down.
    co_await restoreStored();
    if (m_destroyed)
        co_return;
    try {
        const bool located = co_await m_mailbox.locate();
        if (m_destroyed)
            co_return;
        // Thrown inside the try so that an unsuccessful lookup takes the same path as a network
        // error: one log line and a back-off, after which the polls try again.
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
    // destroy() may have run while the caller awaited initialize(); starting the timer then would
    // bring polling back.
    if (m_destroyed)
        return;
    m_pollTimer.start();
    // The timer first fires after a whole interval, so the first poll is started by hand.
    poll();
}

void SessionClient::stopPolling()
{
    m_pollTimer.stop();
}

bool SessionClient::mayLocateNow() const
{
    // A zero delay means no back-off is in force, so the lookup may run at once. The steady clock
    // keeps the wait unaffected by changes to the system time.
    return m_retryDelay.count() == 0 || std::chrono::steady_clock::now() >= m_retryAt;
}

void SessionClient::backOff()
{
    // The pause doubles up to the limit: failures in a row give 5, 10, 20, 40 and then 60 seconds,
    // as 80 is cut to 60. poll() sets it back to zero once the swarm is known.
    m_retryDelay = m_retryDelay.count() == 0 ? firstRetryDelay : std::min(m_retryDelay * 2, longestRetryDelay);
    m_retryAt = std::chrono::steady_clock::now() + m_retryDelay;
    setOnline(false);
}

QCoro::Task<> SessionClient::poll()
{
    // The timer keeps firing while a slow poll is still running, so m_polling turns the extra
    // calls away. The back-off holds polls up only while the swarm is unknown; with a known swarm
    // each tick fetches.
    if (m_destroyed || m_polling || (m_mailbox.swarm().empty() && !mayLocateNow()))
        co_return;
    const std::shared_ptr<SessionClient> self = shared_from_this();
    m_polling = true;
    // Stays without a value when the fetch throws, which differs from an empty list: an empty
    // answer still proves that a node was reached.
    std::optional<std::vector<StoredMessage>> items;
    try {
        items = co_await m_mailbox.fetchNew();
    } catch (const SessionError &error) {
        if (isCancellation(error) || m_destroyed)
            co_return;
        log().warning(QStringLiteral("Poll failed: ") + error.message());
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Poll failed: ") + QString::fromUtf8(error.what()));
    }
    if (m_destroyed)
        co_return;
    // An empty swarm after the fetch means the lookup failed, so the next one has to wait. With a
    // known swarm a failed fetch only turns the client offline, and the next tick tries again.
    if (m_mailbox.swarm().empty()) {
        backOff();
    } else {
        m_retryDelay = std::chrono::milliseconds(0);
        setOnline(items.has_value());
    }
    std::vector<StoredMessage> fetched;
    if (items)
        fetched = std::move(*items);
    // Opening many items takes a while: the window is drawn between slices.
    bool changed = false;
    QStringList refused;
    QElapsedTimer slice;
    slice.start();
    for (const StoredMessage &item : fetched) {
        // take() stands on the left of || on purpose: the other way round, the first new message
        // would stop the remaining items from being processed.
        changed = take(item, refused) || changed;
        // Measured after each item, so one slow item can exceed the limit, but the next does not
        // start before the event loop has had its turn.
        if (slice.elapsed() < takeSliceMs)
            continue;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // That turn may have run destroy(), which cleared the conversations; going on would fill
        // them again.
        if (m_destroyed)
            co_return;
        slice.restart();
    }
    // Cleared only after the last item, so that a timer tick during one of the pauses cannot start
    // a second poll.
    m_polling = false;
    if (!refused.isEmpty())
        log().warning(QStringLiteral("Skipped %1 items that are no message for this ID, the first: %2").arg(refused.size()).arg(refused.first()));
    // Called even when no message was new, because the mailbox position may have moved past
    // refused or repeated items.
    save();
    if (changed)
        Q_EMIT conversationsChanged();
}

bool SessionClient::take(const StoredMessage &item, QStringList &refused)
{
    if (item.hash.isEmpty())
        return false;
    // Duplicates are recognised by content, since the same envelope can return under a different
    // hash.
    const QByteArray digest = QCryptographicHash::hash(item.data, QCryptographicHash::Sha256);
    if (m_seenEnvelopes.contains(digest))
        return false;
    // Remembered before decryption, so an envelope that cannot be opened is tried and reported
    // once per run, not under each hash it comes back with.
    m_seenEnvelopes.insert(digest);
    std::optional<SessionMessage> message;
    try {
        message = SessionMessageCodec::decode(SessionCrypto::decryptIncoming(item.data, m_keypair), item.hash);
    } catch (const SessionError &error) {
        refused << item.hash + QStringLiteral(" could not be decrypted: ") + error.message();
        return false;
    }
    if (!message) {
        refused << item.hash + QStringLiteral(" is not a chat message");
        return false;
    }
    if (!SessionId::isValid(message->source)) {
        refused << item.hash + QStringLiteral(" has a sender that is not a Session ID");
        return false;
    }
    // Lower case makes the sender match the conversation key and the comparison with the own ID
    // below.
    message->source = message->source.toLower();
    // An own message is no incoming one; what this client sends enters the conversation through
    // deliver().
    if (message->source == sessionId())
        return false;
    message->isOutgoing = false;
    message->displayName = limitedName(message->displayName);
    if (!addToConversation(message->source, *message, digest))
        return false;
    // addToConversation() keeps a name the contact already has, so a changed profile name is
    // applied here, after the contact is sure to exist.
    rename(message->source, message->displayName);
    Q_EMIT messageReceived(*message);
    return true;
}

// Puts the message in front of its conversation, rebuilds the contact around it and queues both
// for the next save(). It neither writes nor signals; the caller does so once its whole change is
// complete.
bool SessionClient::addToConversation(const QString &contactSessionId, const SessionMessage &message, const QByteArray &envelopeDigest)
{
    std::vector<SessionMessage> &conversation = m_conversations[contactSessionId];
    // Both fields are needed: unsent messages all lack a hash and differ by unsentId, while sent
    // and received ones lack an unsentId and differ by hash.
    const bool known = std::any_of(conversation.begin(), conversation.end(), [&](const SessionMessage &held) {
        return held.hash == message.hash && held.unsentId == message.unsentId;
    });
    if (known)
        return false;
    conversation.insert(conversation.begin(), message);
    const auto present = m_contacts.constFind(contactSessionId);
    SessionContact contact;
    contact.sessionId = contactSessionId;
    contact.displayName = present != m_contacts.cend() && present->displayName ? present->displayName : message.displayName;
    // Only incoming messages count as unread: with 2 unread, an incoming message makes 3 and an
    // own one leaves 2.
    contact.unreadCount = (present != m_contacts.cend() ? present->unreadCount : 0) + (message.isOutgoing ? 0 : 1);
    contact.lastMessage = message;
    m_contacts.insert(contactSessionId, contact);
    // Without a store save() returns early and never empties the queues, so nothing is put into
    // them.
    if (!m_store)
        return true;
    if (message.unsentId)
        m_unsaved.unsent.push_back({contactSessionId, *message.unsentId, message.body, message.timestamp.toMSecsSinceEpoch()});
    else
        m_unsaved.messages.push_back({contactSessionId, message.hash.value_or(QString()), message.source, message.body,
                                      message.timestamp.toMSecsSinceEpoch(), message.isOutgoing, message.displayName,
                                      QString::fromLatin1(envelopeDigest.toHex())});
    m_unsavedContacts.insert(contactSessionId);
    return true;
}

// The pointer leads into the conversation's vector and is invalid once a message is added or
// removed, so look it up again after a co_await. Sent and received messages have no unsentId and
// never match. Returns null when nothing is found.
SessionMessage *SessionClient::unsentMessage(const QString &contactSessionId, const QString &unsentId)
{
    const auto conversation = m_conversations.find(contactSessionId.toLower());
    if (conversation == m_conversations.end())
        return nullptr;
    const auto found = std::find_if(conversation->begin(), conversation->end(),
                                    [&](const SessionMessage &message) { return message.unsentId == unsentId; });
    return found == conversation->end() ? nullptr : &*found;
}

// The contact stays while its conversation holds a message, showing the
// newest one.
void SessionClient::removeUnsent(const QString &contactSessionId, const QString &unsentId)
{
    std::vector<SessionMessage> &conversation = m_conversations[contactSessionId];
    std::erase_if(conversation, [&](const SessionMessage &message) { return message.unsentId == unsentId; });
    if (conversation.empty()) {
        m_conversations.remove(contactSessionId);
        m_contacts.remove(contactSessionId);
    } else if (const auto contact = m_contacts.find(contactSessionId); contact != m_contacts.end()) {
        contact->lastMessage = conversation.front();
    }
    if (m_store)
        m_unsaved.unsentGone.append(unsentId);
}

// A missing name leaves the known one in place, and an equal one causes no write.
void SessionClient::rename(const QString &contactSessionId, const std::optional<QString> &displayName)
{
    const auto contact = m_contacts.find(contactSessionId);
    if (displayName && contact != m_contacts.end() && contact->displayName != displayName) {
        contact->displayName = displayName;
        m_unsavedContacts.insert(contactSessionId);
    }
}

QCoro::Task<SessionSendResult> SessionClient::sendMessage(QString recipientSessionId, QString text)
{
    SessionSendResult result;
    if (!SessionId::isValid(recipientSessionId)) {
        // Cut to 80 characters so that a long pasted text does not flood the message; a valid ID
        // has 66.
        result.failure = QStringLiteral("%1 is not a Session ID: a Session ID is 05 followed by 64 hexadecimal digits")
                             .arg(recipientSessionId.left(80));
        co_return result;
    }
    if (m_destroyed) {
        result.failure = QStringLiteral("This Session identity was signed out");
        co_return result;
    }
    const QString recipient = recipientSessionId.toLower();
    SessionMessage unsent{sessionId(), text, QDateTime::currentDateTime(), true, std::nullopt, std::nullopt};
    unsent.delivery = SessionMessage::Delivery::Sending;
    unsent.unsentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    addToConversation(recipient, unsent, QByteArray());
    // Saved before anything goes out, so the text survives if the program ends during the send.
    save();
    Q_EMIT conversationsChanged();
    result = co_await deliver(recipient, *unsent.unsentId);
    co_return result;
}

QCoro::Task<SessionSendResult> SessionClient::retryMessage(QString contactSessionId, QString unsentId)
{
    SessionSendResult result;
    SessionMessage *unsent = m_destroyed ? nullptr : unsentMessage(contactSessionId, unsentId);
    // Requiring Failed keeps a second retry from sending the message again while the first is
    // under way. The new state needs no save(), as the store keeps no delivery state.
    if (!unsent || unsent->delivery != SessionMessage::Delivery::Failed) {
        result.failure = QStringLiteral("This message is no longer waiting to be sent");
        co_return result;
    }
    unsent->delivery = SessionMessage::Delivery::Sending;
    Q_EMIT conversationsChanged();
    result = co_await deliver(contactSessionId.toLower(), unsentId);
    co_return result;
}

void SessionClient::discardMessage(const QString &contactSessionId, const QString &unsentId)
{
    const SessionMessage *unsent = unsentMessage(contactSessionId, unsentId);
    // A message being sent cannot be dropped: deliver() still relies on it being held.
    if (!unsent || unsent->delivery != SessionMessage::Delivery::Failed)
        return;
    removeUnsent(contactSessionId.toLower(), unsentId);
    save();
    Q_EMIT conversationsChanged();
}

QCoro::Task<SessionSendResult> SessionClient::deliver(QString recipient, QString unsentId)
{
    const std::shared_ptr<SessionClient> self = shared_from_this();
    // Copied before the first suspension, because the conversation may change or be cleared while
    // the send is in flight.
    const QString text = unsentMessage(recipient, unsentId)->body;
    SessionSendResult result;
    try {
        const QByteArray envelope = SessionCrypto::encryptForRecipient(SessionMessageCodec::encode(text, sessionId()),
                                                                       SessionId::x25519PublicKey(recipient));
        const QString hash = co_await m_sender.send(envelope, recipient);
        // The node may have taken the message, but the conversations are already cleared. Throwing
        // leads to the sign-out answer below and keeps the message from being put into them again.
        if (m_destroyed)
            throw SessionError(SessionError::Kind::Cancelled, QStringLiteral("signed out"));
        const QByteArray digest = QCryptographicHash::hash(envelope, QCryptographicHash::Sha256);
        m_seenEnvelopes.insert(digest);
        // The unsent entry goes and the sent message enters without a suspension between them, and
        // one save() covers both, so neither the window nor a single write shows the text twice or
        // not at all.
        removeUnsent(recipient, unsentId);
        SessionMessage sent{sessionId(), text, QDateTime::currentDateTime(), true, hash, std::nullopt};
        addToConversation(recipient, sent, digest);
        save();
        Q_EMIT conversationsChanged();
        log().info(QStringLiteral("Sent message to ") + SessionId::shortened(recipient));
        result.message = sent;
        // A successful send shows that the network works, but being online also requires the own
        // swarm to be known.
        setOnline(!m_mailbox.swarm().empty());
    } catch (const SessionError &error) {
        log().warning(QStringLiteral("Failed to send message: ") + error.message());
        result.failure = isCancellation(error) ? QStringLiteral("This Session identity was signed out") : error.message();
        if (!m_destroyed) {
            // No node took it, or none named the recipient's swarm.
            if (error.kind() == SessionError::Kind::Network)
                setOnline(false);
            // Looked up afresh, since messages that arrived during the send may have moved the
            // entry in memory.
            if (SessionMessage *unsent = unsentMessage(recipient, unsentId))
                unsent->delivery = SessionMessage::Delivery::Failed;
            Q_EMIT conversationsChanged();
        }
    }
    co_return result;
}

std::vector<SessionContact> SessionClient::getConversations() const
{
    // QHash iterators yield the values, so this copies the contacts in no set order and the sort
    // below arranges them.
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
    // Returning early for a contact already read avoids a write and a signal each time its
    // conversation is opened again.
    if (contact == m_contacts.end() || contact->unreadCount == 0)
        return;
    contact->unreadCount = 0;
    m_unsavedContacts.insert(contact->sessionId);
    save();
    Q_EMIT conversationsChanged();
}

void SessionClient::setOnline(bool online)
{
    // Polls report their state every few seconds; only a real change is signalled.
    if (m_online == online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}

void SessionClient::destroy()
{
    if (m_destroyed)
        return;
    // Set before the requests are cancelled, so that a coroutine resumed by the cancellation
    // already sees it and stops. Only memory is cleared here; what the store holds stays.
    m_destroyed = true;
    stopPolling();
    m_snodes.dispose();
    m_storage.dispose();
    m_conversations.clear();
    m_contacts.clear();
}

} // namespace ostrel::session
