// Media sent through the program's upload entries into a plain and an
// encrypted room of the test homeserver, and read back intact by the other
// user; a voice message recorded from a silent microphone (a PulseAudio
// server of this program's own); the files refused before anything is sent;
// a failed upload retried.

#include "features/chat/conversation_test_support.h"
#include "features/media/data/voice_recorder.h"
#include "features/media/presentation/providers/media_providers.h"
#include "support/file_mode.h"
#include "support/private_pulse_audio.h"

#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/media/media_repository.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;
using ostrel::matrix::test::waitUntil;

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray noisyPng(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, random.generate());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// The start of an MPEG-4 audio file, then noise.
QByteArray m4aBytes()
{
    return QByteArray("\x00\x00\x00\x18" "ftypM4A \x00\x00\x02\x00" "isomM4A ", 24) + randomBytes(20000);
}

// A media file's length in seconds as ffprobe reads it; 0 when it cannot.
double probedSeconds(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(60000))
        return 0;
    const QJsonObject format = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object().value(QStringLiteral("format")).toObject();
    return format.value(QStringLiteral("duration")).toString().toDouble();
}

} // namespace

class MediaOnHomeserverTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    PrivatePulseAudio m_pulse;
    std::unique_ptr<ChatSide> m_alice;
    std::unique_ptr<ChatSide> m_bob;
    QString m_plainRoom;
    QString m_encryptedRoom;

    std::shared_ptr<MediaDiskCache> folder() const { return std::make_shared<MediaDiskCache>(m_dir.filePath(QStringLiteral("decrypted"))); }

    QString roomFor(bool encrypted) const { return encrypted ? m_encryptedRoom : m_plainRoom; }
    std::shared_ptr<MediaUploadNotifier> uploads() { return m_alice->container->read(mediaUploadNotifierProvider); }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Bob's copy of Alice's message named `body` in the room.
    std::optional<matrix::RoomEvent> bobReceives(const QString &roomId, const QString &body)
    {
        return matrix::test::waitForEvent(*m_bob->client, roomId, [&](const matrix::RoomEvent &event) {
            return event.sender == m_alice->client->userId() && event.content.value(QStringLiteral("body")).toString() == body;
        }, 60000);
    }

    // The attachment as Bob reads it: from "url", or decrypted from "file".
    QByteArray bobDownloads(const QJsonObject &holder, const QString &prefix = QString())
    {
        const QJsonValue url = holder.value(prefix + QStringLiteral("url"));
        if (url.isString())
            return await(m_bob->client->media().download(url.toString())).data;
        DecryptedMediaRepository decrypted(m_bob->client, std::make_shared<DecryptedMediaCache>(), folder());
        return await(decrypted.downloadAndDecrypt(holder.value(prefix + QStringLiteral("file")).toObject())).value_or(QByteArray());
    }

    // Uploads the room's entry ended with, as they were shown.
    QHash<QString, MediaUpload> m_settled;

    // Starts `upload` and gives the entry it ended with.
    template<typename Upload>
    MediaUpload settle(const QString &roomId, Upload upload)
    {
        m_settled.remove(roomId);
        upload();
        waitUntil([&] { return m_settled.contains(roomId); }, 90000);
        return m_settled.value(roomId, MediaUpload{QString(), QString(), QString(), 0.0, MediaUploadStatus::Uploading, QStringLiteral("no end")});
    }

    static bool isDone(const MediaUpload &upload)
    {
        if (upload.status != MediaUploadStatus::Done || upload.progress != 1.0)
            qWarning() << "the upload of" << upload.fileName << "ended in" << upload.error;
        return upload.status == MediaUploadStatus::Done && upload.progress == 1.0;
    }

    bool aliceShowsNothingNamed(const QString &roomId, const QString &name)
    {
        for (const matrix::RoomEvent &event : m_alice->client->room(roomId)->timeline().events()) {
            if (event.content.value(QStringLiteral("body")).toString() == name)
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(), "ffprobe is missing: run scripts/setup");
        QVERIFY(m_pulse.start());
        m_alice = std::make_unique<ChatSide>(m_dir, QStringLiteral("media-alice"), matrix::test::registerUser(QStringLiteral("alice")));
        m_bob = std::make_unique<ChatSide>(m_dir, QStringLiteral("media-bob"), matrix::test::registerUser(QStringLiteral("bob")));
        for (ChatSide *side : {m_alice.get(), m_bob.get()}) {
            const auto crypto = await(matrix::e2ee::ClientCrypto::enable(*side->client));
            await(crypto->maintain());
        }
        m_plainRoom = sharedRoom(*m_alice->client, *m_bob->client);
        m_encryptedRoom = sharedRoom(*m_alice->client, *m_bob->client, true);
        connect(uploads().get(), &MediaUploadNotifier::uploadChanged, this, [this](const QString &roomId) {
            const std::optional<MediaUpload> upload = uploads()->upload(roomId);
            if (upload && upload->status != MediaUploadStatus::Uploading)
                m_settled.insert(roomId, *upload);
        });
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
        await(matrix::e2ee::PickleKeyStore::remove(QStringLiteral("media-alice.sqlite")));
        await(matrix::e2ee::PickleKeyStore::remove(QStringLiteral("media-bob.sqlite")));
    }

    void anImageArrivesWithItsSizeAndThumbnail_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain room") << false;
        QTest::newRow("encrypted room") << true;
    }

    void anImageArrivesWithItsSizeAndThumbnail()
    {
        QFETCH(bool, encrypted);
        const QString name = encrypted ? QStringLiteral("sealed.png") : QStringLiteral("open.png");
        const QByteArray png = noisyPng(1000, 750);
        const QString path = writeFile(name, png);
        QVERIFY(isDone(settle(roomFor(encrypted), [&] { uploads()->uploadImage(roomFor(encrypted), path); })));
        const std::optional<matrix::RoomEvent> event = bobReceives(roomFor(encrypted), name);
        QVERIFY(event);
        QCOMPARE(event->msgtype(), QStringLiteral("m.image"));
        QCOMPARE(event->content.value(QStringLiteral("filename")).toString(), name);
        const QJsonObject info = event->content.value(QStringLiteral("info")).toObject();
        QCOMPARE(info.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/png"));
        QCOMPARE(info.value(QStringLiteral("size")).toInteger(), png.size());
        QCOMPARE(info.value(QStringLiteral("w")).toInt(), 1000);
        QCOMPARE(info.value(QStringLiteral("h")).toInt(), 750);
        const QJsonObject thumbnailInfo = info.value(QStringLiteral("thumbnail_info")).toObject();
        QCOMPARE(thumbnailInfo.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(thumbnailInfo.value(QStringLiteral("w")).toInt(), 800);
        QCOMPARE(thumbnailInfo.value(QStringLiteral("h")).toInt(), 600);
        QCOMPARE(event->content.contains(QStringLiteral("file")), encrypted);
        QCOMPARE(sha256(bobDownloads(event->content)), sha256(png));
        const QByteArray thumbnail = bobDownloads(info, QStringLiteral("thumbnail_"));
        QCOMPARE(thumbnail.size(), thumbnailInfo.value(QStringLiteral("size")).toInteger());
        QCOMPARE(QImage::fromData(thumbnail).size(), QSize(800, 600));
    }

    void aFileAVoiceAndAStickerArriveIntact_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain room") << false;
        QTest::newRow("encrypted room") << true;
    }

    void aFileAVoiceAndAStickerArriveIntact()
    {
        QFETCH(bool, encrypted);
        const QString roomId = roomFor(encrypted);
        const QString suffix = encrypted ? QStringLiteral("-sealed") : QStringLiteral("-open");

        const QByteArray data = randomBytes(300000);
        const QString fileName = QStringLiteral("data%1.bin").arg(suffix);
        const QString filePath = writeFile(fileName, data);
        QVERIFY(isDone(settle(roomId, [&] { uploads()->uploadFile(roomId, filePath); })));
        std::optional<matrix::RoomEvent> event = bobReceives(roomId, fileName);
        QVERIFY(event);
        QCOMPARE(event->msgtype(), QStringLiteral("m.file"));
        QCOMPARE(sha256(bobDownloads(event->content)), sha256(data));
        if (encrypted) {
            QJsonObject sealed = event->content.value(QStringLiteral("file")).toObject();
            DecryptedMediaRepository decrypted(m_bob->client, std::make_shared<DecryptedMediaCache>(), folder());
            const std::optional<QString> path = await(decrypted.downloadAndDecryptToFile(sealed));
            QVERIFY(path);
            QCOMPARE(QFileInfo(*path).fileName(), QString::fromLatin1(sha256(sealed.value(QStringLiteral("url")).toString().toUtf8())));
            QCOMPARE(testing::fileMode(*path), 0600);
            QCOMPARE(testing::fileMode(QFileInfo(*path).path()), 0700);
            QFile plain(*path);
            QVERIFY(plain.open(QIODevice::ReadOnly));
            QCOMPARE(sha256(plain.readAll()), sha256(data));
            QVERIFY(QFile::remove(*path));

            // A hash that does not match: nothing shown, nothing kept.
            QJsonObject hashes = sealed.value(QStringLiteral("hashes")).toObject();
            hashes.insert(QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals)));
            sealed.insert(QStringLiteral("hashes"), hashes);
            QVERIFY(!await(decrypted.downloadAndDecryptToFile(sealed)));
            QVERIFY(!await(decrypted.downloadAndDecrypt(sealed)));
            QCOMPARE(QDir(QFileInfo(*path).path()).entryList(QDir::Files), QStringList());
        }

        const QByteArray voice = m4aBytes();
        const QString voiceName = QStringLiteral("voice_%1%2.m4a").arg(QDateTime::currentMSecsSinceEpoch()).arg(suffix);
        const QString voicePath = writeFile(voiceName, voice);
        QVERIFY(isDone(settle(roomId, [&] { uploads()->sendVoice(roomId, voicePath, 3500); })));
        event = bobReceives(roomId, voiceName);
        QVERIFY(event);
        QCOMPARE(event->msgtype(), QStringLiteral("m.audio"));
        const QJsonObject voiceInfo = event->content.value(QStringLiteral("info")).toObject();
        QCOMPARE(voiceInfo.value(QStringLiteral("duration")).toInteger(), 3500);
        QVERIFY(voiceInfo.value(QStringLiteral("mimetype")).toString().startsWith(QLatin1String("audio/")));
        QCOMPARE(sha256(bobDownloads(event->content)), sha256(voice));

        const QByteArray sticker = noisyPng(64, 64);
        CustomEmoji emoji;
        emoji.shortcode = QStringLiteral("noise") + suffix.mid(1);
        emoji.localPath = writeFile(emoji.shortcode + QStringLiteral(".png"), sticker);
        emoji.mimeType = QStringLiteral("image/png");
        emoji.width = 64;
        emoji.height = 64;
        await(m_alice->backend(roomId)->sendSticker(roomId, emoji));
        event = bobReceives(roomId, QLatin1Char(':') + emoji.shortcode + QLatin1Char(':'));
        QVERIFY(event);
        QCOMPARE(event->type, QStringLiteral("m.sticker"));
        QCOMPARE(sha256(bobDownloads(event->content)), sha256(sticker));
    }

    // The length Bob reads is that of the file he downloads.
    void aRecordedVoiceMessageArrivesWithTheLengthOfItsFile()
    {
        QVERIFY(waitUntil([] { return VoiceRecorder::hasMicrophone(); }, 60000));
        const std::shared_ptr<VoiceRecordNotifier> voice = m_alice->container->read(voiceRecordNotifierProvider);
        await(voice->startRecording(m_encryptedRoom));
        // Two seconds of sound: under load the microphone's first buffers
        // can come well after the first ticks.
        QVERIFY(waitUntil([&] { return voice->state(m_encryptedRoom).durationSeconds >= 2 && voice->recordedMs(m_encryptedRoom) >= 2000; }, 60000));
        const QString name = QFileInfo(voice->recordingPath(m_encryptedRoom)).fileName();
        await(voice->stopAndSend(m_encryptedRoom));
        QCOMPARE(voice->state(m_encryptedRoom), VoiceRecordState());
        const std::optional<matrix::RoomEvent> event = bobReceives(m_encryptedRoom, name);
        QVERIFY(event);
        QCOMPARE(event->msgtype(), QStringLiteral("m.audio"));
        const qint64 durationMs = event->content.value(QStringLiteral("info")).toObject().value(QStringLiteral("duration")).toInteger();
        const QString downloaded = writeFile(QStringLiteral("bob-") + name, bobDownloads(event->content));
        const double fileSeconds = probedSeconds(downloaded);
        const double seconds = double(durationMs) / 1000.0;
        QVERIFY2(seconds > 1 && qAbs(fileSeconds - seconds) <= seconds * 0.1,
                 qPrintable(QStringLiteral("the file lasts %1 s, the message says %2 ms").arg(fileSeconds).arg(durationMs)));
    }

    // Bytes that are no picture go out as a file, whatever their name says.
    void anImageThatDoesNotDecodeGoesOutAsAFile()
    {
        const QString name = QStringLiteral("not-a-picture.png");
        QByteArray noise(4096, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        const QString path = writeFile(name, noise);
        QVERIFY(isDone(settle(m_plainRoom, [&] { uploads()->uploadImage(m_plainRoom, path); })));
        const std::optional<matrix::RoomEvent> event = bobReceives(m_plainRoom, name);
        QVERIFY(event);
        QCOMPARE(event->msgtype(), QStringLiteral("m.file"));
        const QJsonObject info = event->content.value(QStringLiteral("info")).toObject();
        QVERIFY(!info.value(QStringLiteral("mimetype")).toString().startsWith(QStringLiteral("image/")));
        QVERIFY(!info.contains(QStringLiteral("w")) && !info.contains(QStringLiteral("thumbnail_info")));
    }

    void refusesBeforeSending_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vanished") << QStringLiteral("vanished.bin") << QStringLiteral("no longer exists");
        QTest::newRow("empty") << QStringLiteral("empty.bin") << QStringLiteral("is empty");
        QTest::newRow("folder") << QStringLiteral("folder.bin") << QStringLiteral("is not a regular file");
        QTest::newRow("over the server's limit") << QStringLiteral("huge.bin") << QStringLiteral("more than the server's upload limit");
    }

    void refusesBeforeSending()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(name);
        if (name == QLatin1String("empty.bin"))
            writeFile(name, QByteArray());
        if (name == QLatin1String("folder.bin"))
            QVERIFY(QDir(m_dir.path()).mkdir(name));
        if (name == QLatin1String("huge.bin")) {
            const std::optional<qint64> limit = await(m_alice->client->media().config()).uploadSizeLimit;
            QVERIFY(limit);
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(*limit + 1));
        }
        const MediaUpload refused = settle(m_encryptedRoom, [&] { uploads()->uploadFile(m_encryptedRoom, path); });
        QCOMPARE(refused.status, MediaUploadStatus::Error);
        QVERIFY2(refused.error.contains(reason), qPrintable(refused.error));
        QVERIFY(aliceShowsNothingNamed(m_encryptedRoom, name));
    }

    void aFailedUploadShowsItsReasonAndIsRetried()
    {
        const QString name = QStringLiteral("late.txt");
        const QString path = m_dir.filePath(name);
        const MediaUpload failed = settle(m_plainRoom, [&] { uploads()->uploadFile(m_plainRoom, path); });
        QCOMPARE(failed.status, MediaUploadStatus::Error);
        QVERIFY2(failed.error.contains(QLatin1String("no longer exists")), qPrintable(failed.error));
        QCOMPARE(uploads()->upload(m_plainRoom)->error, failed.error); // kept until retried
        writeFile(name, QByteArray("here after all"));
        QVERIFY(isDone(settle(m_plainRoom, [&] { uploads()->retry(m_plainRoom); })));
        const std::optional<matrix::RoomEvent> event = bobReceives(m_plainRoom, name);
        QVERIFY(event);
        QCOMPARE(bobDownloads(event->content), QByteArray("here after all"));
    }
};

QTEST_MAIN(MediaOnHomeserverTest)
#include "tst_media_on_homeserver.moc"
