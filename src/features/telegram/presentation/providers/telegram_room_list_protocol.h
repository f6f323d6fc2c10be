#pragma once

#include "features/rooms/data/fetched_room_source.h"
#include "features/rooms/domain/room_list_protocol.h"

#include <QJsonObject>

#include <chrono>
#include <optional>

namespace ostrel {

class TdLibClient;

// Telegram accounts in the room list: one source per client of the Telegram
// client manager, fetched through TelegramRoomRepository. A client's chat
// updates (new chat, last message, read inbox) ask for their chats again,
// at most once per throttle interval. The rows of every account are cached
// for the run, so a rebuilt list shows them at once; an account that has
// signed out loses its cached rows. A client that comes or goes rebuilds the
// room list.
class TelegramRoomListProtocol : public RoomListProtocol
{
public:
    explicit TelegramRoomListProtocol(std::chrono::milliseconds throttle = FetchedRoomSource::defaultThrottle);

    QString protocol() const override { return QStringLiteral("telegram"); }
    std::vector<RoomListSource *> sources(Ref &ref) override;
    RoomListSource *source(Ref &ref, const QString &accountUserId) override;

    // The chat an update asks to read again: updates of a new chat, a
    // chat's last message, read inbox, position (pinned), title and
    // notification settings, and of messages arriving, sent or deleted
    // (TDLib does not always follow those with the chat's last message);
    // none for every other update.
    static std::optional<qint64> refreshedChat(const QJsonObject &update);
    // A new source of one signed-in account's client.
    FetchedRoomSource *sourceOf(const std::shared_ptr<TdLibClient> &client, const QString &accountUserId) const;

private:
    const std::chrono::milliseconds m_throttle;
    const std::shared_ptr<FetchedRowsCache> m_cache = std::make_shared<FetchedRowsCache>();
};

} // namespace ostrel
