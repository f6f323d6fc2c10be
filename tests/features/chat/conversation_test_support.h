#pragma once

// One user of the program against the test homeserver: a Matrix client made
// current in a provider container of its own, over a database file of its
// own, as the conversation view would use it.

#include "features/accounts/account_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/sending/room_sender.h"

#include <QTemporaryDir>

namespace ostrel::testing {

class ChatSide
{
public:
    ChatSide(const QTemporaryDir &dir, const QString &name, const matrix::test::TestUser &user)
        : client(matrix::test::loggedInClient(dir, name + QStringLiteral(".sqlite"), user).release())
        , container(containerOver(dir.filePath(name + QStringLiteral("-app.sqlite"))))
    {
        std::shared_ptr<matrix::MatrixClient> current = client;
        container->overrideWith(activeMatrixClientProvider, [current](Ref &) { return current; });
    }

    ~ChatSide()
    {
        container.reset();
        matrix::test::await(client->dispose());
    }

    std::shared_ptr<RoomMessages> timeline(const QString &roomId) { return container->read(timelineProvider, roomId); }
    std::shared_ptr<MessageComposerNotifier> composer() { return container->read(messageComposerProvider); }
    std::shared_ptr<ChatBackend> backend(const QString &roomId) { return container->read(chatBackendProvider, roomId); }

    // The row of `eventId` once it satisfies `match`, waiting for it.
    template<typename Match>
    std::optional<MessageDisplay> waitForRow(const QString &roomId, const QString &eventId, Match match, int timeoutMs = 15000)
    {
        const std::shared_ptr<RoomMessages> messages = timeline(roomId);
        std::optional<MessageDisplay> found;
        matrix::test::waitUntil([&] {
            const int row = messages->rowOf(eventId);
            found = row < 0 ? std::nullopt : std::optional<MessageDisplay>(messages->at(row));
            return found && match(*found);
        }, timeoutMs);
        return found && match(*found) ? found : std::nullopt;
    }

    std::shared_ptr<matrix::MatrixClient> client;
    std::unique_ptr<ProviderContainer> container;
};

// A room of `owner`, named `name`, that `guest` has joined.
inline QString sharedRoom(matrix::MatrixClient &owner, matrix::MatrixClient &guest, bool encrypted = false, const QString &name = {})
{
    using namespace matrix::test;
    matrix::directory_requests::CreateRoomOptions options;
    options.name = name;
    options.invite = QStringList{guest.userId()};
    options.encrypted = encrypted;
    const QString roomId = await(owner.createRoom(options));
    await(guest.waitForRoom(roomId, matrix::Membership::Invite));
    await(guest.joinRoom(roomId));
    await(guest.waitForRoom(roomId, matrix::Membership::Join));
    require([&] {
        const matrix::Room *room = owner.room(roomId);
        const auto member = room ? room->state().member(guest.userId()) : std::nullopt;
        return member && member->membership == matrix::Membership::Join;
    }, "the room's owner did not see the join", 60000);
    return roomId;
}

} // namespace ostrel::testing
