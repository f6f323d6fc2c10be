// The composer's controls by the room's backend, the clipboard image it
// sends, and the rooms the forward picker offers.

#include "core/utils/private_files.h"
#include "features/chat/presentation/models/forward_room_list_model.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/room_composer.h"
#include "features/media/presentation/providers/media_providers.h"

#include "../../accounts/account_test_support.h"
#include "../chat_test_support.h"
#include "../loaded_container.h"
#include "database/database_test_support.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

// controlsFollowTheBackend_data() has a column of this type, and QTest::addColumn and QFETCH can
// carry only types known to Qt's metatype system.
Q_DECLARE_METATYPE(ostrel::ChatCapabilities)

class RoomComposerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;
    // Replaced for each test and data row, while m_directory stays the same folder for the whole
    // run.
    std::unique_ptr<ProviderContainer> m_container;
    // Tests read its calls and set its failure to make a send go wrong. The forward test uses no
    // backend and leaves it null.
    std::shared_ptr<RecordingBackend> m_backend;

    // File names without their path. Callers compare the list before and after a paste instead of
    // expecting an empty folder, since an earlier row's file may still be there.
    static QStringList pastedFiles() { return QDir(privateTemporaryFolder()).entryList({QStringLiteral("paste_*.png")}, QDir::Files); }

private Q_SLOTS:
    void init()
    {
        // QTest calls init() before each data row as well, so no row sees the drafts or uploads of
        // the one before.
        m_container = loadedContainerIn(m_directory);
    }

    void cleanup()
    {
        // The container goes first, so the backend is still alive while the providers that use it
        // are torn down.
        m_container.reset();
        m_backend.reset();
    }

    void controlsFollowTheBackend_data()
    {
        QTest::addColumn<ChatCapabilities>("capabilities");
        QTest::addColumn<bool>("images");
        QTest::addColumn<bool>("files");
        QTest::addColumn<bool>("stickers");

        QTest::newRow("matrix") << matrixCapabilities << true << true << true;
        QTest::newRow("telegram") << telegramCapabilities << true << true << true;
        QTest::newRow("session") << sessionCapabilities << false << false << false;
        // Built from single flags to show that images and files are decided apart: SendFile alone
        // gives the file control, but neither images nor stickers.
        QTest::newRow("files only") << ChatCapabilities(ChatCapability::SendText | ChatCapability::SendFile) << false << true << false;
    }

    // A control for what the backend cannot send is hidden, and its entry
    // sends nothing: no image from the clipboard, no file written for it.
    void controlsFollowTheBackend()
    {
        QFETCH(ChatCapabilities, capabilities);
        QFETCH(bool, images);
        QFETCH(bool, files);
        QFETCH(bool, stickers);
        m_backend = useRecordingBackend(*m_container, capabilities);
        RoomComposer composer(*m_container);
        composer.setRoomId(QStringLiteral("!room:test"));
        QCOMPARE(composer.canSendImage(), images);
        QCOMPARE(composer.canSendFile(), files);
        // Read by name through the property system, where a missing property gives false. Only the
        // rows with files set to true would therefore notice a renamed property. Recording is
        // expected wherever files can be sent.
        QCOMPARE(composer.property("canRecord").toBool(), files);
        QCOMPARE(composer.canSendSticker(), stickers);

        // Called in every row, also where the control is hidden. The recorded call names the room
        // and the shortcode, so the session row passes only if no such call reached the backend.
        composer.sendSticker(QVariant::fromValue(CustomEmoji{.shortcode = QStringLiteral("wave"), .usage = QStringLiteral("sticker")}));
        QCOMPARE(m_backend->calls.contains(QStringLiteral("sendSticker !room:test wave")), stickers);
        if (stickers) {
            // A sticker that does not go out says why, where the user sees it.
            QSignalSpy failed(&composer, &RoomComposer::sendFailed);
            // Set only after the successful send above, so one row covers both outcomes. The
            // signal's first argument is the error's message, unchanged.
            m_backend->failure = ChatError(ChatError::Kind::SendFailed, QStringLiteral("The sticker was not sent: no network."));
            composer.sendSticker(QVariant::fromValue(CustomEmoji{.shortcode = QStringLiteral("wave"), .usage = QStringLiteral("sticker")}));
            QTRY_COMPARE(failed.count(), 1);
            QCOMPARE(failed.first().first().toString(), QStringLiteral("The sticker was not sent: no network."));
            // Cleared so that the rest of the row runs against a backend that succeeds again.
            m_backend->failure.reset();
        }

        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        QGuiApplication::clipboard()->setImage(picture);
        const QStringList before = pastedFiles();
        QCOMPARE(composer.pasteImage(), images);
        // Listed straight after the paste, before the event loop runs again, because the file is
        // deleted once its upload ends.
        const QStringList after = pastedFiles();
        QCOMPARE(after.size() - before.size(), images ? 1 : 0);
        // A copy of the upload, so its path can still be used after the notifier has dropped the
        // entry.
        const std::optional<MediaUpload> upload = m_container->read(mediaUploadNotifierProvider)->upload(QStringLiteral("!room:test"));
        QCOMPARE(upload.has_value(), images);
        if (!images)
            return;
        // The image as it was on the clipboard, under "paste_<ms>.png", in a
        // folder of this run that only its user can open, and itself open to
        // the user only; it goes once the upload is done.
        QVERIFY(QRegularExpression(QStringLiteral("^paste_\\d{13}\\.png$")).match(upload->fileName).hasMatch());
        QCOMPARE(QFileInfo(upload->path).absolutePath(), privateTemporaryFolder());
        QVERIFY(privateTemporaryFolder() != QDir::tempPath());
        // In Qt's permission flags 0x0070 is the group's access and 0x0007 that of others, so the
        // mask must leave nothing. An owner's 0x6600 gives 0, while a group-readable 0x6640 would
        // give 0x0040.
        QCOMPARE(QFileInfo(privateTemporaryFolder()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(upload->path).permissions() & 0x0077, QFileDevice::Permissions());
        // Loaded before the wait below, which lets the upload finish and the file go. PNG keeps
        // pixels exactly, but may load in another format, hence the conversion before comparing.
        QImage written(upload->path);
        QCOMPARE(written.convertToFormat(QImage::Format_RGB32), picture);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(upload->path), 10000);
    }

    // Text only on the clipboard: nothing is written or sent.
    void aTextClipboardSendsNothing()
    {
        // This backend can send images, so the refusal below comes from the clipboard's content
        // and not from a hidden control.
        m_backend = useRecordingBackend(*m_container, matrixCapabilities);
        RoomComposer composer(*m_container);
        composer.setRoomId(QStringLiteral("!room:test"));
        QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
        const QStringList before = pastedFiles();
        QVERIFY(!composer.pasteImage());
        QCOMPARE(pastedFiles(), before);
        QVERIFY(!composer.hasUpload());
    }

    // The composer shows the room's state as it changes, and only its own room's.
    void followsItsRoomsState()
    {
        m_backend = useRecordingBackend(*m_container, matrixCapabilities);
        RoomComposer composer(*m_container);
        composer.setRoomId(QStringLiteral("!a"));
        // One turn of the event loop delivers what setRoomId may have queued, so the spy counts
        // only the changes made after it.
        QTest::qWait(0);
        QSignalSpy changed(&composer, &RoomComposer::stateChanged);
        auto notifier = m_container->read(messageComposerProvider);
        // Written past the composer, straight into the notifier it shares, for a room that it does
        // not show.
        notifier->updateText(QStringLiteral("!b"), QStringLiteral("elsewhere"));
        QCOMPARE(changed.count(), 0);
        composer.setText(QStringLiteral("here"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(composer.text(), QStringLiteral("here"));
        // The whole list is compared: typing through the composer gives one notice for "!a", and
        // the notifier's update of "!b" gave none.
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("setTyping !a on")});
        // Drafts are kept by room in the notifier, so switching there and back loses neither text.
        composer.setRoomId(QStringLiteral("!b"));
        QCOMPARE(composer.text(), QStringLiteral("elsewhere"));
        composer.setRoomId(QStringLiteral("!a"));
        QCOMPARE(composer.text(), QStringLiteral("here"));
    }

    void forwardOffersMatrixRoomsByName_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("offered");

        QTest::newRow("all") << QString() << QStringList{"!garden", "!team", "!lounge"};
        QTest::newRow("capitals") << QStringLiteral("GARD") << QStringList{"!garden"};
        QTest::newRow("inside a name") << QStringLiteral("ea") << QStringList{"!team"};
        // The query is not trimmed: "team " is found inside "The team room", while "lounge " is
        // not found because "Lounge" ends there.
        QTest::newRow("trailing space") << QStringLiteral("team ") << QStringList{"!team"};
        QTest::newRow("trailing space, no such name") << QStringLiteral("lounge ") << QStringList{};
        // Both "Telegram chat" and "Session chat" hold this word, so only the protocol keeps them
        // out.
        QTest::newRow("never other protocols") << QStringLiteral("chat") << QStringList{};
    }

    // Matrix rooms only, in the room list's order, names holding the query.
    void forwardOffersMatrixRoomsByName()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, offered);
        const auto row = [](const char *id, const char *name, const char *protocol) {
            return OstrelRoomSummary{.roomId = QString::fromLatin1(id), .displayName = QString::fromLatin1(name), .protocol = QString::fromLatin1(protocol)};
        };
        // Other protocols sit between the Matrix rooms, so the model's rows differ from the
        // source's: "!team" is source row 2 but offered row 1. The list is declared before the
        // model and so outlives it.
        RoomListNotifier rooms({row("!garden", "Garden club", "matrix"), row("tg_1", "Telegram chat", "telegram"),
                                row("!team", "The team room", "matrix"), row("sess_05", "Session chat", "session"),
                                row("!lounge", "Lounge", "matrix")});
        ForwardRoomListModel model;
        // Attached before the source and the query are set, so that it checks the model's signals
        // through both changes.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&rooms);
        model.setQuery(query);
        QStringList shown;
        for (int i = 0; i < model.rowCount(); ++i)
            shown << model.index(i, 0).data(RoomListModel::RoomIdRole).toString();
        QCOMPARE(shown, offered);
    }
};

QTEST_MAIN(RoomComposerTest)
#include "tst_room_composer.moc"
