/*
 * Drives one open conversation for the chat screen, reading providers from a container and turning
 * their changes into its own signals. Once a container is attached, a new room id leads to
 * reload(), which renews the connections, header fields and message model; a dropped provider
 * value requests the same. setActive() tells the timeline notifier and the chat backend which room
 * is open, and the destructor takes that back. User actions go on to the composer, backend, upload
 * and highlight providers. Those that wait are coroutines, which copy their arguments and check
 * that the screen still exists before using it again.
 */
#include "features/chat/presentation/providers/chat_room.h"

#include "core/demo/demo_mode.h"
#include "core/utils/display_text.h"
#include "core/widgets/shared_view_support.h"
#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/domain/message_media.h"
#include "features/chat/domain/message_text/message_links.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/media/presentation/providers/media_providers.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/settings/presentation/providers/wallpaper_prefs_provider.h"
#include "matrix/media/mxc.h"
#include "matrix/rooms/room.h"

#include <QTimer>

namespace ostrel {
namespace {

// 365 days of 86,400 seconds.
constexpr qint64 yearInSeconds = 31536000;

// Demo mode overrides the key: a Matrix room gives "demo" while it is on, so code that tests for
// "matrix", such as dropFiles(), passes it over.
QString kindOf(bool demo, const QString &conversation)
{
    return demo ? QStringLiteral("demo") : ConversationKey::parse(conversation).protocol;
}

// Matrix and unlisted kinds share the last title. reloadHeader() sets it first and replaces it
// once it finds a name.
QString fallbackTitle(const QString &kind)
{
    if (kind == QLatin1String("telegram"))
        return QObject::tr("Telegram Chat");
    if (kind == QLatin1String("session"))
        return QObject::tr("Session Chat");
    if (kind == QLatin1String("demo"))
        return QObject::tr("Demo Chat");
    return QObject::tr("Chat");
}

} // namespace

ChatRoom::ChatRoom(QObject *parent)
    : QObject(parent)
{
}

ChatRoom::ChatRoom(ProviderContainer &container, QObject *parent)
    : QObject(parent)
{
    attach(&container);
}

ChatRoom::~ChatRoom()
{
    // Neither call reads a provider: both use the notifier and backend remembered when the room
    // was shown.
    releaseActive();
    showOnScreen(QString());
}

void ChatRoom::componentComplete()
{
    // QML has set the initial properties by now, so a room id that arrived without a container
    // takes effect here.
    attach(providerContainerOf(this));
}

void ChatRoom::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    connect(m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider, const QString &key) {
        // An empty key is taken to concern every room. With a key, only this room's values matter:
        // another room's new timeline causes no reload here.
        const bool ofThisRoom = key.isEmpty() || key == m_roomId;
        if (ofThisRoom && (provider == &activeMatrixClientProvider || provider == &isDemoModeProvider || provider == &timelineProvider
                           || provider == &typingUsersProvider || provider == &highlightedEventProvider || provider == &settingsProvider
                           || provider == &resolvedWallpaperProvider || provider == &roomListProvider || provider == &timelineNotifierProvider))
            m_reloadLater.request();
        // A new open-room holder does not know this screen's room yet.
        if (provider == &timelineNotifierProvider)
            m_activateLater.request();
    });
    // All three return at once for an empty room id, so attaching before a room is chosen only
    // makes the connection above.
    useTheRoomsAccount();
    setActive();
    reload();
}

void ChatRoom::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
    // Without a container the id is merely kept; attach() does the rest later.
    if (!m_container)
        return;
    useTheRoomsAccount();
    setActive();
    reload();
}

// A conversation works over the current Matrix client: a room of another
// signed-in account (the merged list shows them all) makes that account the
// active one, as choosing it in the profile menu does, or it would wait for
// its messages for ever. The room shows once the switch is done.
void ChatRoom::useTheRoomsAccount()
{
    // Only a Matrix room outside demo mode depends on the active client; other conversations get
    // their backend from their registered protocol.
    if (m_roomId.isEmpty() || !ConversationKey::parse(m_roomId).isMatrix() || m_container->read(isDemoModeProvider)->isEnabled())
        return;
    if (const std::optional<QString> owner = m_container->read(accountManagerProvider)->otherAccountHolding(m_roomId))
        m_container->read(accountFlowsProvider)->switchAccount(nullptr, *owner);
}

std::shared_ptr<TimelineNotifier> ChatRoom::timelines() const
{
    return m_container->read(timelineNotifierProvider);
}

void ChatRoom::setActive()
{
    if (m_roomId.isEmpty())
        return;
    std::shared_ptr<TimelineNotifier> notifier = timelines();
    notifier->setActiveRoomId(m_roomId);
    // Remembered so that releaseActive() clears the room in the same notifier that was given it,
    // even if the provider has since made another.
    m_activeIn = notifier.get();
    showOnScreen(m_roomId);
}

void ChatRoom::showOnScreen(const QString &roomId)
{
    // Makes a repeated setActive() for the same room harmless: the backend is not told off and on
    // again.
    if (roomId == m_onScreenRoomId)
        return;
    // Goes before the assignments below, which overwrite the id and backend it needs. From room A
    // to room B, A's backend hears "off" first, then B's hears "on".
    if (m_onScreenBackend)
        m_onScreenBackend->setRoomOnScreen(m_onScreenRoomId, false);
    m_onScreenRoomId = roomId;
    // The backend is kept, so the later "off" reaches the very object that got the "on".
    m_onScreenBackend = roomId.isEmpty() || !m_container ? nullptr : m_container->read(chatBackendProvider, roomId);
    if (m_onScreenBackend)
        m_onScreenBackend->setRoomOnScreen(roomId, true);
}

// Right after the current task, and only while the open room is still this
// screen's own: the next screen may already have made its room the open one.
void ChatRoom::releaseActive()
{
    if (!m_activeIn)
        return;
    // The lambda must not capture this, as the destructor calls this method and the screen is gone
    // when the timer fires. With the notifier as context, the call is dropped if the notifier goes
    // first. If screen B has made its room active meanwhile, the ids differ and B's room stays.
    QTimer::singleShot(0, m_activeIn.data(), [notifier = m_activeIn, roomId = m_roomId] {
        if (notifier && notifier->activeRoomId() == roomId)
            notifier->setActiveRoomId(QString());
    });
}

// Provider values are dropped inside the emission that announces it; the
// new ones are read once it has ended.
template<typename T>
std::shared_ptr<T> ChatRoom::follow(std::shared_ptr<T> value)
{
    // Keeps the value alive until the next reload() clears the list, so that the signals connected
    // to it keep coming.
    if (value)
        m_followed.push_back(value);
    return value;
}

void ChatRoom::reload()
{
    if (!m_container || m_roomId.isEmpty())
        return;
    m_followed.clear();
    // Destroying the old context object cuts the connections of the previous reload. Without this,
    // each reload would add another set and one change would be signalled several times.
    m_connections = std::make_unique<QObject>();
    QObject *context = m_connections.get();

    auto settings = follow(m_container->read(settingsProvider));
    connect(settings.get(), &SettingsNotifier::changed, context, [this] { Q_EMIT layoutConfigChanged(); });
    auto highlighted = follow(m_container->read(highlightedEventProvider));
    connect(highlighted.get(), &HighlightedEventNotifier::eventIdChanged, context, [this] { Q_EMIT highlightedEventIdChanged(); });
    auto rooms = follow(m_container->read(roomListProvider));
    connect(rooms.get(), &RoomListNotifier::roomsChanged, context, [this] { reloadHeader(); });
    // Has a member of its own because typingNames() reads it later.
    m_typing = m_container->read(typingUsersProvider, m_roomId);
    connect(m_typing.get(), &TypingUsers::namesChanged, context, [this] { Q_EMIT typingNamesChanged(); });

    reloadHeader();
    reloadMessages();
    // Sent without comparing values: the objects behind these properties may be new, so bindings
    // have to read them again.
    Q_EMIT typingNamesChanged();
    Q_EMIT highlightedEventIdChanged();
    Q_EMIT layoutConfigChanged();
    Q_EMIT wallpaperChanged();
}

void ChatRoom::reloadHeader()
{
    const bool demo = m_container->read(isDemoModeProvider)->isEnabled();
    m_kind = kindOf(demo, m_roomId);
    // Everything goes back to its default first, so that nothing of the former room remains when
    // the new one is not found.
    m_known = false;
    // A Session conversation counts as encrypted from the start; for other kinds the room or row
    // below has to say so.
    m_encrypted = m_kind == QLatin1String("session");
    m_avatarUrl.clear();
    m_directPartnerId.clear();
    m_hasPinnedEvents = false;
    m_title = fallbackTitle(m_kind);
    const std::shared_ptr<matrix::MatrixClient> client = m_container->read(activeMatrixClientProvider);
    m_homeserver = client ? client->homeserver().toString() : QString();
    if (m_kind == QLatin1String("matrix")) {
        // Without a client, or for a room it does not know, the defaults stay: not known, not
        // encrypted, and the fallback title.
        if (const matrix::Room *room = client ? client->room(m_roomId) : nullptr) {
            m_known = true;
            m_title = room->displayName().isEmpty() ? m_title : displayText(room->displayName());
            m_avatarUrl = matrix::mxcToHttpUrl(room->shownAvatarUrl(), client->homeserver()).value_or(QString());
            m_encrypted = room->isEncrypted();
            m_directPartnerId = room->directChatPartner();
            m_hasPinnedEvents = !room->state().pinnedEvents().isEmpty();
        }
    } else {
        for (const OstrelRoomSummary &row : m_container->read(roomListProvider)->rooms()) {
            if (ConversationKey::of(row) != m_roomId)
                continue;
            m_title = row.displayName.isEmpty() ? m_title : displayText(row.displayName);
            // The row's own flag counts only in demo mode; the first operand keeps a Session
            // conversation encrypted.
            m_encrypted = m_encrypted || (demo && row.isEncrypted);
            break;
        }
    }
    Q_EMIT headerChanged();
}

void ChatRoom::reloadMessages()
{
    std::shared_ptr<RoomMessages> messages = m_container->read(timelineProvider, m_roomId);
    if (messages) {
        // Connected before the comparison below, since reload() has just cut the old connections
        // even if the list is the same one. Loading, load failure and write refusal share one
        // signal, so QML reads all three again on any of them.
        connect(messages.get(), &RoomMessages::loadedChanged, m_connections.get(), [this] { Q_EMIT loadedChanged(); });
        connect(messages.get(), &RoomMessages::loadFailureChanged, m_connections.get(), [this] { Q_EMIT loadedChanged(); });
        connect(messages.get(), &RoomMessages::writeRefusalChanged, m_connections.get(), [this] { Q_EMIT loadedChanged(); });
    }
    // The same list keeps its model, which spares the views a reset on every reload.
    if (messages == m_messages)
        return;
    m_messages = std::move(messages);
    std::unique_ptr<MessageListModel> previous = std::move(m_model);
    if (m_messages)
        m_model = std::make_unique<MessageListModel>(m_messages);
    Q_EMIT messagesChanged();
    Q_EMIT loadedChanged();
    // The views let go of the old model during the emission.
    previous.reset();
}

bool ChatRoom::isLoaded() const { return m_messages && m_messages->isLoaded(); }

QString ChatRoom::loadFailure() const { return m_messages ? m_messages->loadFailure() : QString(); }

QString ChatRoom::writeRefusal() const { return m_messages ? m_messages->writeRefusal() : QString(); }

QStringList ChatRoom::typingNames() const
{
    return m_typing ? m_typing->names() : QStringList();
}

QString ChatRoom::highlightedEventId() const
{
    return m_container ? m_container->read(highlightedEventProvider)->eventId() : QString();
}

int ChatRoom::highlightedRow() const
{
    const QString eventId = highlightedEventId();
    // The list's row is also the model's row, as MessageListModel numbers its rows like the list.
    // -1 means nothing is highlighted or the message is not loaded.
    return m_messages && !eventId.isEmpty() ? m_messages->rowOf(eventId) : -1;
}

QString ChatRoom::mediaSource(const QString &contentAddress, int width, int height) const
{
    const std::optional<QString> address = messageMediaAddress(contentAddress, QUrl(m_homeserver), width, height);
    return mediaImageSource(address);
}

QString ChatRoom::firstWebAddress(const QString &body) const
{
    return extractFirstUrl(body).value_or(QString());
}

MessageLayoutConfig ChatRoom::layoutConfig() const
{
    // Gives bindings a usable layout before a container is attached.
    if (!m_container)
        return MessageLayoutConfig::from(MessageLayout::Modern, MessageDensity::Comfortable);
    const AppSettingsModel &settings = m_container->read(settingsProvider)->value();
    return MessageLayoutConfig::from(settings.messageLayout, settings.messageDensity);
}

std::optional<WallpaperConfig> ChatRoom::wallpaper() const
{
    if (!m_container || m_roomId.isEmpty())
        return std::nullopt;
    return *m_container->read(resolvedWallpaperProvider, m_roomId);
}

QUrl ChatRoom::wallpaperSource() const
{
    const std::optional<WallpaperConfig> config = wallpaper();
    // Tested at each read: a file removed meanwhile is no wallpaper.
    return config ? wallpaperAddress(config->path) : QUrl();
}

// Without a wallpaper, this and the blur fall back to the values of a default WallpaperConfig.
double ChatRoom::wallpaperOpacity() const { return wallpaper().value_or(WallpaperConfig{}).opacity; }

double ChatRoom::wallpaperBlur() const { return wallpaper().value_or(WallpaperConfig{}).blur; }

void ChatRoom::requestHistory()
{
    if (!m_container)
        return;
    if (std::shared_ptr<ChatBackend> backend = m_container->read(chatBackendProvider, m_roomId))
        backend->requestHistory(m_roomId);
}

void ChatRoom::retryLoad()
{
    if (!m_container)
        return;
    // The same call that timelineProvider makes when it is built, repeated on request.
    if (std::shared_ptr<ChatBackend> backend = m_container->read(chatBackendProvider, m_roomId))
        backend->ensureTimeline(m_roomId);
}

void ChatRoom::highlight(const QString &eventId)
{
    if (m_container)
        m_container->read(highlightedEventProvider)->highlight(eventId);
}

void ChatRoom::clearHighlight()
{
    if (m_container)
        m_container->read(highlightedEventProvider)->clear();
}

void ChatRoom::sendText(const QString &text)
{
    if (!m_container)
        return;
    // Emitted before send(), because a QCoro task runs at once up to its first wait and could
    // otherwise report a failure before the start.
    Q_EMIT sendStarted();
    send(m_roomId, text);
}

// The arguments are copies that live in the coroutine's frame: the room id may change, and the
// caller's strings may be gone, while it waits.
QCoro::Task<> ChatRoom::send(QString roomId, QString text)
{
    QPointer<ChatRoom> self(this);
    std::shared_ptr<MessageComposerNotifier> composer = m_container->read(messageComposerProvider);
    // sendMessage() takes only the room, so the text has to be in the composer's state for that
    // room first.
    composer->updateText(roomId, text);
    try {
        co_await composer->sendMessage(roomId);
    } catch (const std::exception &error) {
        // The screen may have been closed during the wait, and then there is no object left to
        // emit from.
        if (self)
            Q_EMIT self->actionFailed(QString::fromUtf8(error.what()));
    }
}

void ChatRoom::retrySend(const QString &eventId)
{
    if (m_container)
        retry(m_roomId, eventId);
}

QCoro::Task<> ChatRoom::retry(QString roomId, QString eventId)
{
    QPointer<ChatRoom> self(this);
    // Held here, the composer outlives the wait even if its provider drops it meanwhile.
    std::shared_ptr<MessageComposerNotifier> composer = m_container->read(messageComposerProvider);
    try {
        co_await composer->retrySend(roomId, eventId);
    } catch (const std::exception &error) {
        if (self)
            Q_EMIT self->actionFailed(QString::fromUtf8(error.what()));
    }
}

void ChatRoom::discardFailedSend(const QString &eventId)
{
    if (m_container)
        m_container->read(messageComposerProvider)->discardFailedSend(m_roomId, eventId);
}

void ChatRoom::toggleReaction(const QString &eventId, const QString &key, const QString &ownReactionEventId)
{
    if (m_container)
        toggle(m_roomId, eventId, key, ownReactionEventId);
}

QCoro::Task<> ChatRoom::toggle(QString roomId, QString eventId, QString key, QString ownReactionEventId)
{
    QPointer<ChatRoom> self(this);
    std::shared_ptr<MessageComposerNotifier> composer = m_container->read(messageComposerProvider);
    try {
        co_await composer->toggleReaction(roomId, eventId, key, ownReactionEventId);
    } catch (const std::exception &error) {
        if (self)
            Q_EMIT self->actionFailed(QString::fromUtf8(error.what()));
    }
}

void ChatRoom::dropFiles(const QList<QUrl> &urls)
{
    // The kind comes from reloadHeader(), so drops are ignored until a room has been loaded, and
    // in demo mode.
    if (m_kind != QLatin1String("matrix") || !m_container)
        return;
    for (const DroppedFile &file : droppedFiles(urls))
        startUpload(file);
}

// Expects an attached container, which dropFiles() checks before calling.
void ChatRoom::startUpload(const DroppedFile &file)
{
    std::shared_ptr<MediaUploadNotifier> uploads = m_container->read(mediaUploadNotifierProvider);
    if (file.isImage)
        uploads->uploadImage(m_roomId, file.path);
    else
        uploads->uploadFile(m_roomId, file.path);
}

void ChatRoom::offerJumpToDate()
{
    if (m_container)
        offerDates(m_roomId);
}

QCoro::Task<> ChatRoom::offerDates(QString roomId)
{
    QPointer<ChatRoom> self(this);
    const QDateTime now = QDateTime::currentDateTime();
    std::shared_ptr<OstrelDatabase> database = m_container->read(ostrelDatabaseProvider);
    const std::optional<QDateTime> oldest = co_await database->messagesDao().getOldestMessageDate(roomId);
    // If the user has moved to another room during the query, the dates would belong to the former
    // one.
    if (!self || self->m_roomId != roomId)
        co_return;
    // With no stored message the range opens 365 days back: on 2025-06-10 it starts at 2024-06-10.
    const QDateTime first = oldest ? oldest->toLocalTime() : now.addSecs(-yearInSeconds);
    Q_EMIT self->jumpToDateOffered(first.date().toString(Qt::ISODate), now.date().toString(Qt::ISODate));
}

void ChatRoom::jumpToDate(QDate day)
{
    // An invalid date would have no start of day to search from.
    if (m_container && day.isValid())
        jumpTo(m_roomId, day);
}

QCoro::Task<> ChatRoom::jumpTo(QString roomId, QDate day)
{
    QPointer<ChatRoom> self(this);
    const QDateTime target = day.startOfDay();
    std::shared_ptr<OstrelDatabase> database = m_container->read(ostrelDatabaseProvider);
    // Tries the stored messages first, which can spare a request for history.
    const std::optional<QString> cached = co_await database->messagesDao().findEventNearDate(target, roomId);
    if (!self)
        co_return;
    std::shared_ptr<RoomMessages> messages = self->m_container->read(timelineProvider, roomId);
    // A stored message helps only if the timeline has it loaded; otherwise highlightedRow() would
    // find no row for it.
    if (cached && messages && messages->rowOf(*cached) >= 0) {
        self->highlight(*cached);
        co_return;
    }
    std::shared_ptr<TimelineNotifier> notifier = self->timelines();
    co_await notifier->requestHistoryUntilDate(roomId, target);
    if (!self)
        co_return;
    // Read again, because the provider may have made a new list during the wait.
    messages = self->m_container->read(timelineProvider, roomId);
    if (!messages || messages->count() == 0) {
        Q_EMIT self->noMessagesForDate();
        co_return;
    }
    // From the oldest loaded message on: the first one of that day or later.
    for (int row = messages->count() - 1; row >= 0; --row) {
        // Say rows 0 to 3 are from 12, 11, 9 and 8 May and the target is 10 May. Rows 3 and 2 are
        // too old, and row 1, of 11 May, is highlighted.
        if (messages->at(row).timestamp >= target) {
            self->highlight(messages->at(row).eventId);
            co_return;
        }
    }
    // Reached when all loaded messages are older than the day: the newest is then the nearest.
    // With a last message of 3 May and a target of 10 May, that of 3 May is highlighted.
    self->highlight(messages->at(0).eventId);
}

} // namespace ostrel
