/*
 * Loads a room's pinned messages in a coroutine and shows them as rows. load() first empties the
 * model through clear(), then starts fetch() with the current generation number; fetch() compares
 * that number again after its wait. setRoomId() only empties the model, so load() has to be called
 * after it.
 */
#include "features/chat/presentation/models/pinned_message_list_model.h"

#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/rooms/room.h"

#include <QPointer>

namespace ostrel {

PinnedMessageListModel::PinnedMessageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

PinnedMessageListModel::PinnedMessageListModel(ProviderContainer &container, QObject *parent)
    : QAbstractListModel(parent), m_container(&container)
{
}

ProviderContainer *PinnedMessageListModel::container() const
{
    // A container given to the constructor wins; otherwise it is looked up at each call.
    return m_container ? m_container : providerContainerOf(this);
}

void PinnedMessageListModel::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    clear();
    Q_EMIT roomIdChanged();
}

void PinnedMessageListModel::load()
{
    clear();
    setLoading(true);
    // If clear() raised the number to 5, this fetch carries 5. A second load() makes it 6, and the
    // first result is dropped.
    fetch(m_generation);
}

void PinnedMessageListModel::clear()
{
    ++m_generation;
    // An overtaken fetch returns without touching the flag, so it is lowered here.
    setLoading(false);
    setMessages({});
}

QCoro::Task<> PinnedMessageListModel::fetch(quint64 generation)
{
    QPointer<PinnedMessageListModel> self(this);
    ProviderContainer *providers = container();
    // Held in the coroutine's frame, the client stays alive across the wait.
    const std::shared_ptr<matrix::MatrixClient> client = providers ? providers->read(activeMatrixClientProvider) : nullptr;
    matrix::Room *room = client ? client->room(m_roomId) : nullptr;
    // Tests the pointer first, since the model may be destroyed while loading runs.
    const std::function<bool()> wanted = [self, generation] { return self && self->m_generation == generation; };
    auto loading = loadPinnedMessages(room, wanted);
    std::vector<PinnedMessage> messages = co_await std::move(loading);
    if (!self || generation != self->m_generation)
        co_return;
    self->setMessages(std::move(messages));
    self->setLoading(false);
}

void PinnedMessageListModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void PinnedMessageListModel::setMessages(std::vector<PinnedMessage> messages)
{
    // Replacing nothing with nothing would only make views reset.
    if (messages.empty() && m_messages.empty())
        return;
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
}

int PinnedMessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant PinnedMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PinnedMessage &message = m_messages[size_t(index.row())];
    switch (role) {
    case EventIdRole: return message.eventId;
    case SenderNameRole: return message.senderName;
    // Worked out at each read, against the time of that read.
    case TimeLabelRole: return pinnedTimeLabel(message.time, QDateTime::currentDateTime());
    case BodyRole: return message.body;
    default: return {};
    }
}

QHash<int, QByteArray> PinnedMessageListModel::roleNames() const
{
    return {{EventIdRole, "eventId"}, {SenderNameRole, "senderName"}, {TimeLabelRole, "timeLabel"}, {BodyRole, "body"}};
}

} // namespace ostrel
