// Shared content sent to a room of the test homeserver: text and files
// arrive for the other member, and the content is cleared only then; a file
// the server refuses keeps what was not sent, with the server's reason.

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/loaded_container.h"
#include "features/sharing/presentation/providers/share_provider.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "share_test_support.h"
#include "support/png.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::matrix::test;

// Two logged-in clients share the server. m_me sends through the share provider and m_other reads
// what arrives, so delivery is checked at the receiving end and not by the sender's own copy. Each
// test creates its own room, so earlier messages do not count.
class TestShareHomeserver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ProviderContainer> m_container;
    // Shared, because the provider override hands this same client to whatever in the container
    // asks for the active one.
    std::shared_ptr<matrix::MatrixClient> m_me;
    std::unique_ptr<matrix::MatrixClient> m_other;

    QString file(const QString &name, const QByteArray &data = "some bytes") { return testing::writeFileIn(m_dir, name, data); }

    // Creates a room with the other member already in it. Each membership change is awaited as
    // m_other sees it, so the caller can send at once and expect the messages to show up there.
    QString sharedRoom(const QString &name)
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        options.invite = {m_other->userId()};
        const QString roomId = await(m_me->createRoom(options));
        waitForRoom(*m_other, roomId, matrix::Membership::Invite);
        await(m_other->joinRoom(roomId));
        waitForRoom(*m_other, roomId, matrix::Membership::Join);
        return roomId;
    }

    // The bodies and message types the other member sees, oldest first.
    QList<QPair<QString, QString>> received(const QString &roomId, int count)
    {
        QList<QPair<QString, QString>> messages;
        // The condition runs repeatedly while events arrive, so the list is rebuilt from the whole
        // timeline on each pass; appending to the old one would repeat messages.
        waitUntil([&] {
            messages.clear();
            const matrix::Room *room = m_other->room(roomId);
            if (!room)
                return false;
            for (const matrix::RoomEvent &event : room->timeline().events()) {
                // The timeline also holds the events of the room's creation and memberships, which
                // are left out. It is walked from the newest event, so prepending puts the oldest
                // first.
                if (event.type == QLatin1String("m.room.message") && event.sendState == matrix::SendState::Sent)
                    messages.prepend({event.msgtype(), event.body()});
            }
            return messages.size() >= count;
        }, 30000);
        return messages;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a server the tests are skipped here, before any client exists, which is why the
        // cleanup has to cope with null pointers.
        SKIP_WITHOUT_HOMESERVER();
        m_me = loggedInClient(m_dir, QStringLiteral("share-me.sqlite"), registerUser(QStringLiteral("sharer")));
        m_other = loggedInClient(m_dir, QStringLiteral("share-other.sqlite"), registerUser(QStringLiteral("receiver")));
        m_container = testing::loadedContainerIn(m_dir);
        // Makes the share notifier send as m_me. The clients are created first, so the override
        // has one to return when it is asked.
        m_container->overrideWith(activeMatrixClientProvider, [this](Ref &) { return m_me; });
    }

    void cleanupTestCase()
    {
        // The container goes first, so nothing in it can still use a client while that client is
        // being disposed.
        m_container.reset();
        for (matrix::MatrixClient *client : {m_me.get(), m_other.get()}) {
            if (client)
                await(client->dispose());
        }
    }

    void sendsTextAndFilesAndThenClears()
    {
        const QString roomId = sharedRoom(QStringLiteral("Shared"));
        const auto share = m_container->read(shareProvider);
        QSignalSpy sent(share.get(), &ShareNotifier::sent);

        share->share({SharedContentKind::Text, QStringLiteral("a shared *line*"), {}});
        await(share->send(roomId, QStringLiteral("Shared")));
        // Taking the signal out of the spy empties it, so the count checked after the files starts
        // again from zero.
        QCOMPARE(sent.takeFirst().first().toString(), QStringLiteral("Sent to Shared"));
        QVERIFY(!share->hasContent());

        const QStringList files{file(QStringLiteral("picture.png"), testing::pngOf(QSize(8, 8))),
                                file(QStringLiteral("notes.txt"), "plain notes")};
        share->share({SharedContentKind::Files, {}, files});
        // Kept without waiting, so that the state during a send can be observed and a second send
        // can overlap it.
        auto sending = share->send(roomId, QStringLiteral("Shared"));
        QVERIFY(share->isSending());
        // A second choice meanwhile sends nothing.
        await(share->send(roomId, QStringLiteral("Shared")));
        await(std::move(sending));
        // One signal covers the whole batch of two files, and the overlapping call added none of
        // its own.
        QCOMPARE(sent.size(), 1);
        QVERIFY(!share->hasContent());
        const auto messages = received(roomId, 3);
        // The text arrives with its asterisks in the body, and the type of each file follows its
        // kind: the picture as m.image, the notes as m.file. Files keep the order in which they
        // were shared.
        QCOMPARE(messages, (QList<QPair<QString, QString>>{{QStringLiteral("m.text"), QStringLiteral("a shared *line*")},
                                                          {QStringLiteral("m.image"), QStringLiteral("picture.png")},
                                                          {QStringLiteral("m.file"), QStringLiteral("notes.txt")}}));
    }

    // The server's limit is 10 MB: the first file goes, the second is
    // refused, and it stays pending with the one after it.
    void aRefusedFileKeepsWhatWasNotSent()
    {
        const QString roomId = sharedRoom(QStringLiteral("Limited"));
        const QString big = m_dir.filePath(QStringLiteral("big.bin"));
        QFile sparse(big);
        // 20 * 1024 * 1024 is 20971520 bytes, reported as 20.00 MiB and clearly above the limit.
        // Resizing sets this length without writing the data.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(20 * 1024 * 1024));
        sparse.close();
        const QString first = file(QStringLiteral("first.txt"), "first");
        const QString last = file(QStringLiteral("last.txt"), "last");
        const auto share = m_container->read(shareProvider);
        QSignalSpy failed(share.get(), &ShareNotifier::sendFailed);
        QSignalSpy sent(share.get(), &ShareNotifier::sent);

        // The large file sits in the middle, so the test sees both sides of the failure: what was
        // sent before it and what was never tried after it.
        share->share({SharedContentKind::Files, {}, {first, big, last}});
        await(share->send(roomId, QStringLiteral("Limited")));
        // The sent signal stands for the complete content, so it stays away although the first
        // file did arrive.
        QCOMPARE(sent.size(), 0);
        QCOMPARE(failed.size(), 1);
        const QString message = failed.first().first().toString();
        // Only the start is compared, which leaves the rest of the message, after the mention of
        // the limit, free to vary.
        QVERIFY2(message.startsWith(QStringLiteral("Failed to send: big.bin is 20.00 MiB, more than the server's upload limit")), qPrintable(message));
        // The delivered file has been dropped from the pending content, so sending again would not
        // deliver it twice.
        QCOMPARE(share->content(), std::optional(SharedContent{SharedContentKind::Files, {}, {big, last}}));
        QVERIFY(!share->isSending());
        // value(0) gives an empty pair for an empty list, so a missing message fails the
        // comparison instead of reading out of bounds.
        QCOMPARE(received(roomId, 1).value(0).second, QStringLiteral("first.txt"));
    }
};

// The share notifier is used directly, without a window, so a core application is enough.
QTEST_GUILESS_MAIN(TestShareHomeserver)
#include "tst_share_homeserver.moc"
