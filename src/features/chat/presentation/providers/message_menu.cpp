/*
 * Holds one chosen message with the actions allowed on it, and carries them out through providers
 * read from the container. `prepare` has to come first: it fills the stored message and entries
 * that the actions use, then starts the bookmark read that ends in `prepared`. Actions that wait
 * for a result keep their own copies and a guarded pointer, because the menu may be destroyed
 * meanwhile. Without a container, every action but `copy` does nothing.
 */
#include "features/chat/presentation/providers/message_menu.h"

#include "core/utils/background_task.h"
#include "core/widgets/shared_view_support.h"
#include "features/bookmarks/presentation/providers/bookmarks_providers.h"
#include "features/chat/data/media_saver.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/message_media_providers.h"
#include "features/media/presentation/providers/media_providers.h"
#include "matrix/rooms/room.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

namespace ostrel {
namespace {

constexpr int quickReactionCount = 6;
constexpr int unresolvedSnackMs = 4000;

bool isMediaMessage(const MessageDisplay &message)
{
    return message.isImageMessage() || message.isFileMessage() || message.isAudioMessage() || message.isVideoMessage();
}

} // namespace

// Shown whole by `quickReactions` while nothing recent is stored, so its length should stay equal
// to `quickReactionCount`.
const QStringList MessageMenu::fixedQuickReactions = {
    QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🙏"),
};

const QStringList MessageMenu::fixedPickerEmoji = {
    QStringLiteral("👍"), QStringLiteral("👎"), QStringLiteral("❤️"), QStringLiteral("🔥"), QStringLiteral("🎉"), QStringLiteral("🙏"),
    QStringLiteral("😂"), QStringLiteral("😍"), QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("😡"), QStringLiteral("🤔"),
    QStringLiteral("👀"), QStringLiteral("💯"), QStringLiteral("✅"), QStringLiteral("❌"), QStringLiteral("👏"), QStringLiteral("🙌"),
    QStringLiteral("🚀"), QStringLiteral("💪"), QStringLiteral("🤝"), QStringLiteral("⭐"), QStringLiteral("🎯"), QStringLiteral("💡"),
};

MessageMenu::MessageMenu(QObject *parent)
    : QObject(parent)
{
}

MessageMenu::MessageMenu(ProviderContainer &container, QObject *parent)
    : QObject(parent)
{
    attach(&container);
}

MessageMenu::~MessageMenu() = default;

void MessageMenu::componentComplete()
{
    attach(providerContainerOf(this));
}

// Reached from the constructor when the container is given, or from `componentComplete` when QML
// creates the menu. A null container leaves the menu inert, with no recent reactions.
void MessageMenu::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    m_recent = m_container->read(recentReactionsProvider);
    connect(m_recent.get(), &RecentReactions::keysChanged, this, &MessageMenu::recentReactionsChanged);
    // The shared list may have been filled before this connection existed, and until now
    // `recentReactions` returned an empty list, so bindings are told to read it again.
    Q_EMIT recentReactionsChanged();
}

void MessageMenu::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
}

QStringList MessageMenu::entriesFor(const MessageDisplay &message, const ChatBackend *backend)
{
    // The send status is decided before any capability: a message that is not sent yet must not
    // get entries such as "reply" or "react", whatever the backend supports.
    if (message.status == MessageStatus::Failed)
        return {QStringLiteral("retry"), QStringLiteral("copy"), QStringLiteral("delete")};
    if (message.status == MessageStatus::Sending)
        return {QStringLiteral("copy")};
    // A null backend counts as supporting nothing. A readable text message then still gets "copy"
    // and "bookmark", which do not depend on a capability.
    const auto supports = [backend](ChatCapability capability) { return backend && backend->supports(capability); };
    QStringList entries;
    if (supports(ChatCapability::SendReply))
        entries << QStringLiteral("reply");
    if (supports(ChatCapability::SendReaction))
        entries << QStringLiteral("react");
    // A message with an `unreadableReason` has no text worth copying or editing, so both entries
    // are left out; "delete" and "forward" stay possible.
    const bool readable = !message.unreadableReason;
    if (message.isTextMessage() && readable)
        entries << QStringLiteral("copy");
    // Needs a non-empty media address, since without one there is nothing to fetch.
    if (isMediaMessage(message) && message.mediaUrl && !message.mediaUrl->isEmpty())
        entries << QStringLiteral("save");
    entries << QStringLiteral("bookmark");
    if (supports(ChatCapability::ForwardMessage))
        entries << QStringLiteral("forward");
    if (message.isOwn && message.isTextMessage() && readable && supports(ChatCapability::EditMessage))
        entries << QStringLiteral("edit");
    if (message.isOwn && supports(ChatCapability::DeleteMessage))
        entries << QStringLiteral("delete");
    return entries;
}

QString MessageMenu::shortcodeOf(const QString &key)
{
    // The part between the colons must itself be free of colons: ":wave:" gives "wave", while "👍",
    // "::" and ":a:b:" do not match and give an empty string.
    static const QRegularExpression form(QStringLiteral("^:([^:]+):$"));
    return form.match(key).captured(1);
}

QStringList MessageMenu::recentReactions() const { return m_recent ? m_recent->keys() : QStringList(); }

QStringList MessageMenu::quickReactions() const
{
    const QStringList recent = recentReactions();
    // `mid` copes with short lists: nine recent keys give the first six, four give just those
    // four, with no filling up from the fixed ones.
    return recent.isEmpty() ? fixedQuickReactions : recent.mid(0, quickReactionCount);
}

// Looks in the room set by `setRoomId`, so the room must be set before this call. When the message
// is not loaded, the earlier message and entries stay and `prepared` is not emitted.
void MessageMenu::prepare(const QString &eventId)
{
    if (!m_container)
        return;
    std::optional<MessageDisplay> message = loadedMessage(*m_container, m_roomId, eventId);
    if (!message)
        return;
    m_message = std::move(*message);
    const std::shared_ptr<ChatBackend> backend = m_container->read(chatBackendProvider, m_roomId);
    m_entries = entriesFor(m_message, backend.get());
    // No reply where the account cannot post.
    const std::shared_ptr<RoomMessages> messages = m_container->read(timelineProvider, m_roomId);
    // `entriesFor` sees only the backend's capabilities; a refusal to write is known to the room's
    // timeline and is applied on top. `removeAll` does nothing if "reply" was not offered.
    if (messages && !messages->writeRefusal().isEmpty())
        m_entries.removeAll(QStringLiteral("reply"));
    // The entries are complete here, so views can update without waiting for the bookmark read.
    Q_EMIT messageChanged();
    readBookmark(eventId);
}

QCoro::Task<> MessageMenu::readBookmark(QString eventId)
{
    QPointer<MessageMenu> self(this);
    std::shared_ptr<SavedMessagesDao> dao = m_container->read(savedMessagesDaoProvider);
    bool saved = false;
    try {
        // If this throws, `saved` stays false and the code below still runs: the message shows as
        // not bookmarked, and `prepared` is emitted so that the menu can open.
        saved = co_await dao->isBookmarked(eventId);
    } catch (const std::exception &error) {
        if (self)
            self->m_log.warning(QStringLiteral("Could not read the bookmark state"), QString::fromUtf8(error.what()));
    }
    // Drops a late answer. If `prepare` ran for A and then for B, the answer for A finds B's id in
    // `m_message` and must not set B's bookmark state.
    if (!self || self->m_message.eventId != eventId)
        co_return;
    self->m_bookmarked = saved;
    Q_EMIT self->bookmarkedChanged();
    Q_EMIT self->prepared();
}

void MessageMenu::reply()
{
    if (m_container)
        m_container->read(messageComposerProvider)->startReply(m_roomId, m_message);
}

void MessageMenu::edit()
{
    if (m_container)
        m_container->read(messageComposerProvider)->startEdit(m_roomId, m_message);
}

void MessageMenu::copy()
{
    QGuiApplication::clipboard()->setText(m_message.body);
    Q_EMIT toast(tr("Copied to clipboard"), QStringLiteral("check"));
}

void MessageMenu::save()
{
    if (m_container)
        saveMedia(m_message);
}

// Takes the message by value, so choosing another one during the download does not change what is
// saved.
QCoro::Task<> MessageMenu::saveMedia(MessageDisplay message)
{
    QPointer<MessageMenu> self(this);
    MediaSaver saver(m_container->read(activeMatrixClientProvider), m_container->read(decryptedMediaProvider),
                     *m_container->read(downloadsDirectoryProvider));
    QString text;
    int durationMs = 0;
    try {
        const QString path = co_await saver.save(std::move(message));
        text = QStringLiteral("Saved to ") + path;
    } catch (const MediaSaveError &error) {
        text = QString::fromStdString(error.what());
        // An unresolved error is shown for 4000 ms, any other for the default time, which 0 stands
        // for.
        durationMs = error.isUnresolved() ? unresolvedSnackMs : 0;
    }
    // The file is saved even if the menu has gone; only the notice is dropped then.
    if (self)
        Q_EMIT self->snack(text, durationMs);
}

// Reads through `m_container` unchecked, so callers must have made sure there is one. Gives no
// name when there is no active client or the client does not hold the room.
std::optional<QString> MessageMenu::roomName() const
{
    const std::shared_ptr<matrix::MatrixClient> client = m_container->read(activeMatrixClientProvider);
    const matrix::Room *room = client ? client->room(m_roomId) : nullptr;
    return room ? std::optional<QString>(room->displayName()) : std::nullopt;
}

void MessageMenu::toggleBookmark()
{
    if (m_container)
        toggle(m_message, m_roomId);
}

QCoro::Task<> MessageMenu::toggle(MessageDisplay message, QString roomId)
{
    QPointer<MessageMenu> self(this);
    std::shared_ptr<BookmarksNotifier> bookmarks = m_container->read(bookmarksNotifierProvider);
    // Read before the first wait, while the menu and its members are certain to exist.
    const std::optional<QString> name = roomName();
    bool saved = false;
    try {
        saved = co_await bookmarks->toggleBookmark(std::move(message), std::move(roomId), name);
    } catch (const std::exception &error) {
        if (self)
            self->m_log.warning(QStringLiteral("Could not change the bookmark"), QString::fromUtf8(error.what()));
        // A failed change leaves `m_bookmarked` as it was and shows no toast.
        co_return;
    }
    if (!self)
        co_return;
    self->m_bookmarked = saved;
    Q_EMIT self->bookmarkedChanged();
    Q_EMIT self->toast(BookmarksNotifier::toastText(saved), saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"));
}

void MessageMenu::remove()
{
    if (!m_container)
        return;
    // A message whose send failed is discarded through the composer and needs no redaction. Any
    // other message is redacted in the background, where a failure goes to the log.
    if (m_message.status == MessageStatus::Failed)
        m_container->read(messageComposerProvider)->discardFailedSend(m_roomId, m_message.eventId);
    else
        runInBackground(m_container->read(messageComposerProvider)->redactMessage(m_roomId, m_message.eventId), m_log,
                        QStringLiteral("Failed to delete the message"));
}

void MessageMenu::retrySend()
{
    if (m_container)
        runInBackground(m_container->read(messageComposerProvider)->retrySend(m_roomId, m_message.eventId), m_log,
                        QStringLiteral("Failed to send the message again"));
}

void MessageMenu::react(const QString &key)
{
    // `reactWithKey` starts running as its task is created and takes copies of the ids; an
    // exception it throws is kept in the task until `tellFailure` awaits it.
    if (m_container)
        tellFailure(reactWithKey(m_roomId, m_message.eventId, key));
}

void MessageMenu::reactWithEmoji(const QVariant &emoji)
{
    if (m_container && emoji.canConvert<CustomEmoji>())
        tellFailure(m_container->read(messageComposerProvider)->reactWithCustomEmoji(m_roomId, m_message.eventId, emoji.value<CustomEmoji>()));
}

// A reaction that fails says why.
QCoro::Task<> MessageMenu::tellFailure(QCoro::Task<> reaction)
{
    QPointer<MessageMenu> self(this);
    // Copied because `m_log` is destroyed with the menu, while a failure must still be logged
    // afterwards.
    const Logger log = m_log;
    try {
        co_await std::move(reaction);
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        log.warning(QStringLiteral("Failed to react: ") + reason);
        if (self)
            Q_EMIT self->snack(QStringLiteral("Reaction failed: ") + reason, 0);
    }
}

QCoro::Task<> MessageMenu::reactWithKey(QString roomId, QString eventId, QString key)
{
    // Runs on after the menu is gone: it keeps what it needs itself.
    ProviderContainer *container = m_container;
    std::shared_ptr<MessageComposerNotifier> composer = container->read(messageComposerProvider);
    const QString shortcode = shortcodeOf(key);
    if (!shortcode.isEmpty()) {
        std::shared_ptr<EmojiRepository> emoji = container->read(emojiRepositoryProvider);
        const QList<CustomEmoji> found = co_await emoji->findByShortcode(shortcode);
        // Several emoji may share a shortcode; the first one found is used. Returning here keeps
        // the plain key from being sent as a second reaction.
        if (!found.isEmpty()) {
            co_await composer->reactWithCustomEmoji(roomId, eventId, found.first());
            co_return;
        }
    }
    // Reached by ordinary emoji and by shortcodes with no local match, so an unknown ":wave:" is
    // sent as that very text.
    co_await composer->reactToMessage(roomId, eventId, key);
}

} // namespace ostrel
