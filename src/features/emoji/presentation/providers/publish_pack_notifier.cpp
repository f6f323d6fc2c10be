/*
 * Drives the dialog that publishes a local emoji pack into a Matrix room. attach builds the pack
 * list from the repository, select starts a watch on one pack's emoji, and each value of that
 * watch refreshes the preview and the counts. publishPack then builds the content from the emoji
 * held at that moment, picks a state key with regard to the packs already in the room, and sends
 * it. It reports through signals, and the publishing flag keeps a second run from starting
 * meanwhile.
 */
#include "features/emoji/presentation/providers/publish_pack_notifier.h"

#include "core/utils/logger.h"
#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/emoji/domain/image_pack.h"
#include "features/emoji/presentation/providers/emoji_providers.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room_admin.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace ostrel {

namespace {

// Outside the class, so publishPack can still log after the notifier has been destroyed.
const Logger logger(QStringLiteral("PublishPackDialog"));

} // namespace

PublishPackNotifier::PublishPackNotifier(QObject *parent) : QObject(parent) {}

PublishPackNotifier::PublishPackNotifier(ProviderContainer &container, QObject *parent) : QObject(parent)
{
    attach(&container);
}

PublishPackNotifier::~PublishPackNotifier() = default;

void PublishPackNotifier::componentComplete()
{
    attach(providerContainerOf(this));
}

void PublishPackNotifier::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    m_packs = std::make_unique<EmojiPackListModel>(m_container->read(emojiRepositoryProvider));
    connect(m_packs.get(), &EmojiPackListModel::loaded, this, [this] {
        Q_EMIT packsChanged();
        // selectionListed is worked out from the pack list, so a reload can change it while the
        // chosen id stays the same.
        Q_EMIT selectionChanged();
    });
    connect(m_packs.get(), &EmojiPackListModel::failed, this, &PublishPackNotifier::packsChanged);
    Q_EMIT packsChanged();
}

void PublishPackNotifier::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
}

QString PublishPackNotifier::packsStatus() const
{
    // A loaded list wins over an error text: the status is "ready" whenever there are packs to
    // show.
    if (m_packs && m_packs->packs())
        return QStringLiteral("ready");
    return packsError().isEmpty() ? QStringLiteral("loading") : QStringLiteral("error");
}

bool PublishPackNotifier::selectionListed() const
{
    return m_packs && m_packs->pack(m_selectedPackId);
}

void PublishPackNotifier::select(qint64 packId)
{
    if (m_selectedPackId == packId || !m_container)
        return;
    m_selectedPackId = packId;
    // Cleared at once so that the previous pack's emoji are neither previewed nor published under
    // the new id while the watch has no value yet.
    m_emojis.clear();
    // Replacing the watch destroys the one before it, and its connection goes with it, so
    // takeEmojis hears only the chosen pack.
    m_emojiWatch = m_container->read(emojiRepositoryProvider)->watchEmojisForPack(packId);
    connect(m_emojiWatch.get(), &sql::WatchBase::valueChanged, this, &PublishPackNotifier::takeEmojis);
    Q_EMIT selectionChanged();
    Q_EMIT previewChanged();
}

void PublishPackNotifier::takeEmojis()
{
    m_emojis = CustomEmoji::fromRows(*m_emojiWatch->value());
    Q_EMIT previewChanged();
}

bool PublishPackNotifier::previewLoading() const
{
    // False before any pack is chosen, and for an empty pack once its value has arrived.
    return m_emojiWatch && !m_emojiWatch->value();
}

int PublishPackNotifier::readyCount() const
{
    // Counts over the whole pack, not just the previewed part: with 30 emoji the preview holds 20,
    // yet this can reach 30.
    return int(std::count_if(m_emojis.begin(), m_emojis.end(), isPublishable));
}

QVariantList PublishPackNotifier::preview() const
{
    QVariantList images;
    for (const CustomEmoji &emoji : m_emojis.mid(0, previewSize)) {
        // An emoji whose file is missing keeps its place with an empty url, so the preview does
        // not shift.
        const QString url = QFileInfo::exists(emoji.localPath) ? QUrl::fromLocalFile(emoji.localPath).toString() : QString();
        images.append(QVariantMap{{"url", url}, {"animated", emoji.isAnimated()}});
    }
    return images;
}

void PublishPackNotifier::setPublishing(bool publishing)
{
    m_publishing = publishing;
    Q_EMIT publishingChanged();
}

void PublishPackNotifier::publish()
{
    publishPack();
}

QCoro::Task<> PublishPackNotifier::publishPack()
{
    const AccountManager::ClientPtr client = m_container ? m_container->read(activeMatrixClientProvider) : nullptr;
    matrix::Room *room = client ? client->room(m_roomId) : nullptr;
    const EmojiPackRow *pack = m_packs ? m_packs->pack(m_selectedPackId) : nullptr;
    if (!room || !pack || m_publishing)
        co_return;
    QPointer<PublishPackNotifier> self(this);
    // Copied because `pack` points into the list model, which may reload or be destroyed during
    // the wait below.
    const QString name = pack->name;
    const std::optional<QJsonObject> content = roomImagePack(name, m_emojis);
    setPublishing(true);
    if (!content) {
        Q_EMIT failed(QStringLiteral("No emoji with uploaded URLs — send some first"));
        setPublishing(false);
        co_return;
    }
    QHash<QString, PublishedImagePack> inRoom;
    // Maps the state key of each emote pack in the room to its sender and display name, which
    // imagePackStateKey weighs together with the user's own id.
    for (const matrix::RoomEvent &event : room->state().eventsOfType(QStringLiteral("im.ponies.room_emotes"))) {
        const QString displayName = event.content.value(QLatin1String("pack")).toObject().value(QLatin1String("display_name")).toString();
        inRoom.insert(event.stateKey.value_or(QString()), {event.sender, displayName});
    }
    const QString slug = imagePackStateKey(name, inRoom, client->userId());
    const QJsonObject imagePack = *content;
    // Taken from the content built for the room, so the message gives the number published, which
    // can be below emojiCount.
    const qsizetype count = content->value(QLatin1String("images")).toObject().size();
    try {
        co_await room->admin().setImagePack(slug, imagePack);
        logger.info(QStringLiteral("Published %1 emoji from \"%2\" to room").arg(count).arg(name));
        if (self)
            Q_EMIT published(QStringLiteral("Published \"%1\" (%2 emoji)").arg(name).arg(count));
    } catch (...) {
        const QString error = describeException(std::current_exception());
        logger.warning(QStringLiteral("Failed to publish pack: ") + error);
        if (self)
            Q_EMIT failed(QStringLiteral("Failed to publish: ") + error);
    }
    // After the try block, so success and failure alike allow publishing again.
    if (self)
        setPublishing(false);
}

} // namespace ostrel
