// Voice recording from a silent microphone of a private PulseAudio server
// that the test starts itself: the file's format as ffprobe reads it, and
// the recordings of the rooms sent, kept after a failed send, and discarded.

#include "core/utils/private_files.h"
#include "features/chat/chat_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/media/data/voice_recorder.h"
#include "features/media/presentation/providers/media_providers.h"

#include "matrix/matrix_test_support.h"
#include "support/private_pulse_audio.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;

namespace {

const QString matrixRoom = QStringLiteral("!voice:localhost");
const QString sessionRoom = QStringLiteral("sess_05voice");

// What a backend was handed, with the file's size at that moment.
struct SentVoice
{
    QString roomId;
    QString path;
    qint64 durationMs = 0;
    qint64 size = 0;
    double fileSeconds = 0; // the file's length as ffprobe reads it
};

// The streams and format of a media file as ffprobe reads them.
QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("stream=codec_name,profile,sample_rate,channels:format=duration,format_name"),
                                              QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

double fileSeconds(const QString &path)
{
    return probe(path).value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
}

// Whether a length the recorder gave is the file's, within a tenth.
bool matchesFile(qint64 durationMs, double fileSeconds)
{
    const double recorded = double(durationMs) / 1000.0;
    return recorded > 0 && qAbs(fileSeconds - recorded) <= recorded * 0.1;
}

class VoiceBackend : public RecordingBackend
{
public:
    VoiceBackend() : RecordingBackend(matrixCapabilities) {}

    QList<SentVoice> sent;

    QCoro::Task<> sendVoice(const QString &roomId, const QString &path, qint64 durationMs) override
    {
        sent.append(SentVoice{roomId, path, durationMs, QFileInfo(path).size(), fileSeconds(path)});
        if (failure)
            throw *failure;
        return []() -> QCoro::Task<> { co_return; }();
    }
};

} // namespace

class TestVoiceRecording : public QObject
{
    Q_OBJECT

    PrivatePulseAudio m_pulse;
    std::unique_ptr<ProviderContainer> m_container;
    std::shared_ptr<VoiceBackend> m_backend;

    std::shared_ptr<VoiceRecordNotifier> voice() { return m_container->read(voiceRecordNotifierProvider); }
    VoiceRecordState state(const QString &roomId) { return voice()->state(roomId); }

    // Starts recording in the room and waits for two ticks and two seconds
    // of sound: on a busy machine the microphone's first buffers can come
    // well after the first ticks.
    bool recordTwoSeconds(const QString &roomId)
    {
        await(voice()->startRecording(roomId));
        return matrix::test::waitUntil([&] { return state(roomId).durationSeconds >= 2 && voice()->recordedMs(roomId) >= 2000; }, 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(), "pulseaudio is missing: run scripts/setup");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(), "ffprobe is missing: run scripts/setup");
        QVERIFY(m_pulse.start());
        QVERIFY(matrix::test::waitUntil([] { return VoiceRecorder::hasMicrophone(); }, 60000));
    }

    void init()
    {
        m_container = std::make_unique<ProviderContainer>();
        m_backend = std::make_shared<VoiceBackend>();
        std::shared_ptr<ChatBackend> matrix = m_backend;
        std::shared_ptr<ChatBackend> session = std::make_shared<RecordingBackend>(sessionCapabilities);
        m_container->overrideWith(chatBackendProvider,
                                  [matrix, session](Ref &, const QString &roomId) { return roomId == matrixRoom ? matrix : session; });
    }

    void cleanup() { m_container.reset(); }

    void recordsAacLcInStereoAt44kHz()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voice_1.m4a"));
        VoiceRecorder recorder;
        await(recorder.start(path));
        QVERIFY(matrix::test::waitUntil([&] { return recorder.durationMs() >= 2500; }, 60000));
        const std::optional<QString> written = await(recorder.stop());
        const qint64 stoppedAtMs = recorder.durationMs();
        QCOMPARE(written, path);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("voice_1.m4a")});
        const QJsonObject probed = probe(*written);
        const QJsonArray streams = probed.value(QStringLiteral("streams")).toArray();
        QCOMPARE(streams.size(), 1);
        const QJsonObject audio = streams.first().toObject();
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(audio.value(QStringLiteral("profile")).toString(), QStringLiteral("LC"));
        QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("44100"));
        QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 2);
        const QJsonObject format = probed.value(QStringLiteral("format")).toObject();
        QVERIFY(format.value(QStringLiteral("format_name")).toString().contains(QLatin1String("mp4")));
        const double seconds = format.value(QStringLiteral("duration")).toString().toDouble();
        // Stopped, the length no longer moves.
        QCOMPARE(recorder.durationMs(), stoppedAtMs);
        QVERIFY2(matchesFile(stoppedAtMs, seconds), qPrintable(QStringLiteral("file %1 s, recorded %2 ms").arg(seconds).arg(stoppedAtMs)));
    }

    void sendsTheRecordingWithItsLengthThenDeletesIt()
    {
        QVERIFY(recordTwoSeconds(matrixRoom));
        const QString path = voice()->recordingPath(matrixRoom);
        QVERIFY(QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^voice_\\d{13}\\.m4a$"))));
        // In this run's folder, which only its user can open.
        QCOMPARE(QFileInfo(path).path(), privateTemporaryFolder());
        QCOMPARE(QFileInfo(privateTemporaryFolder()).permissions() & 0x0077, QFileDevice::Permissions());
        await(voice()->stopAndSend(matrixRoom));
        QCOMPARE(m_backend->sent.size(), 1);
        QCOMPARE(m_backend->sent.first().path, path);
        // The length of the file sent, not the ticks: on a busy machine the
        // encoder may start well after the first tick.
        const SentVoice &sent = m_backend->sent.first();
        QVERIFY2(matchesFile(sent.durationMs, sent.fileSeconds),
                 qPrintable(QStringLiteral("file %1 s, sent %2 ms").arg(sent.fileSeconds).arg(sent.durationMs)));
        QVERIFY(m_backend->sent.first().size > 0);
        QCOMPARE(state(matrixRoom), VoiceRecordState());
        QVERIFY(!QFileInfo::exists(path));
        await(voice()->stopAndSend(matrixRoom)); // nothing recording: nothing happens
        QCOMPARE(m_backend->sent.size(), 1);
    }

    void aFailedSendKeepsTheRecordingToRetry()
    {
        m_backend->failure = ChatError(ChatError::Kind::SendFailed, QStringLiteral("Network unreachable"));
        QVERIFY(recordTwoSeconds(matrixRoom));
        const QString path = voice()->recordingPath(matrixRoom);
        await(voice()->stopAndSend(matrixRoom));
        QCOMPARE(state(matrixRoom).status, VoiceRecordStatus::Failed);
        QCOMPARE(state(matrixRoom).error, QStringLiteral("Network unreachable"));
        QVERIFY(QFileInfo::exists(path));
        m_backend->failure.reset();
        voice()->retry(matrixRoom);
        QVERIFY(matrix::test::waitUntil([&] { return state(matrixRoom).status == VoiceRecordStatus::Idle; }, 30000));
        QCOMPARE(m_backend->sent.size(), 2);
        QCOMPARE(m_backend->sent.last().path, path);
        QVERIFY(!QFileInfo::exists(path));
    }

    void discardingDeletesTheFile()
    {
        QVERIFY(recordTwoSeconds(matrixRoom));
        const QString path = voice()->recordingPath(matrixRoom);
        await(voice()->discard(matrixRoom));
        QCOMPARE(state(matrixRoom), VoiceRecordState());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(m_backend->sent.isEmpty());
    }

    // Stopped at once, the recording holds next to nothing: it is not sent,
    // its file goes, and the room says why until the user dismisses it.
    void aRecordingTooShortIsRefusedNotSent()
    {
        await(voice()->startRecording(matrixRoom));
        QCOMPARE(state(matrixRoom).status, VoiceRecordStatus::Recording);
        const QString path = voice()->recordingPath(matrixRoom);
        await(voice()->stopAndSend(matrixRoom));
        QVERIFY2(m_backend->sent.isEmpty(), qPrintable(QStringLiteral("sent %1 ms").arg(m_backend->sent.value(0).durationMs)));
        QCOMPARE(state(matrixRoom), (VoiceRecordState{VoiceRecordStatus::Refused, 0, QStringLiteral("The recording is too short to send")}));
        QVERIFY(!QFileInfo::exists(path));
        voice()->retry(matrixRoom); // nothing to send again
        await(voice()->startRecording(matrixRoom)); // nor a new recording before it is dismissed
        QCOMPARE(state(matrixRoom).status, VoiceRecordStatus::Refused);
        QVERIFY(m_backend->sent.isEmpty());
        await(voice()->discard(matrixRoom));
        QCOMPARE(state(matrixRoom), VoiceRecordState());
        QVERIFY(recordTwoSeconds(matrixRoom));
        await(voice()->stopAndSend(matrixRoom));
        QCOMPARE(m_backend->sent.size(), 1);
    }

    void aConversationWithoutFilesRefusesAndKeepsTheRecording()
    {
        QVERIFY(recordTwoSeconds(sessionRoom));
        const QString path = voice()->recordingPath(sessionRoom);
        await(voice()->stopAndSend(sessionRoom));
        QCOMPARE(state(sessionRoom).status, VoiceRecordStatus::Failed);
        QCOMPARE(state(sessionRoom).error, QStringLiteral("Voice messages cannot be sent in this conversation"));
        QVERIFY(QFileInfo::exists(path));
        await(voice()->discard(sessionRoom));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(state(sessionRoom), VoiceRecordState());
    }
};

QTEST_MAIN(TestVoiceRecording)
#include "tst_voice_recording.moc"
