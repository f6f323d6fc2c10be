// The import of room image packs from the test homeserver: 50 rooms, each
// with a pack of 50 images of its own, imported by EmojiImportService
// (through the client's authenticated media path into the local store and
// the emoji folder) against downloading the same 2,500 files alone, one
// after the other through the same path, in the same run (after a warm-up
// download; three samples of each, alternating, each import into a store
// of its own). Prints the ratio of the medians (goal: at most 2) and the
// longest time the event loop went without a turn during any import (goal:
// under 16 ms).
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_emoji_import

#include "features/emoji/data/emoji_files.h"
#include "database/database.h"
#include "features/emoji/data/emoji_image_download.h"
#include "features/emoji/data/emoji_import_service.h"
#include "features/emoji/data/emoji_repository.h"
#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"
#include "support/png.h"

#include "bench_report.h"
#include "generated_account.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace ostrel;

namespace {

constexpr int kRooms = 50;
constexpr int kImagesPerRoom = 50;
constexpr int kParallelRequests = 16;

// The client-server API over plain HTTP, for filling the account: many
// requests at once, each answer read as JSON.
class Homeserver
{
public:
    explicit Homeserver(QUrl base) : m_base(std::move(base)) {}

    void setToken(QString token) { m_token = std::move(token); }

    struct Request
    {
        QByteArray method;
        QString path; // below the server's address
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    QList<QJsonObject> sendAll(const QList<Request> &requests)
    {
        QList<QJsonObject> answers(requests.size());
        qsizetype next = 0;
        int running = 0;
        QEventLoop loop;
        std::function<void()> startMore = [&] {
            while (running < kParallelRequests && next < requests.size()) {
                const qsizetype index = next++;
                ++running;
                QNetworkReply *reply = send(requests[index]);
                QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, index] {
                    reply->deleteLater();
                    const QByteArray body = reply->readAll();
                    answers[index] = QJsonDocument::fromJson(body).object();
                    if (reply->error() != QNetworkReply::NoError)
                        qFatal("%s %s failed: %s", requests[index].method.constData(), qPrintable(requests[index].path), body.constData());
                    --running;
                    startMore();
                    if (running == 0 && next == requests.size())
                        loop.quit();
                });
            }
        };
        startMore();
        if (!requests.isEmpty())
            loop.exec();
        return answers;
    }

    QJsonObject send(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        return sendAll({{method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact)}}).value(0);
    }

private:
    QNetworkReply *send(const Request &request)
    {
        QNetworkRequest http(QUrl(m_base.toString() + request.path));
        http.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
        if (!m_token.isEmpty())
            http.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        return m_network.sendCustomRequest(http, request.method, request.body);
    }

    QUrl m_base;
    QString m_token;
    QNetworkAccessManager m_network;
};

struct PackAccount
{
    QString accessToken;
    QJsonObject sync;
    QStringList imageUrls;
};

// A new user in 50 rooms of its own, each carrying a pack of 50 images
// uploaded for it; and the account's first sync.
PackAccount generateAccount(const QUrl &homeserver)
{
    Homeserver server(homeserver);
    const QString localpart = QStringLiteral("emojiimport") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QJsonObject registered = server.send("POST", QStringLiteral("/_matrix/client/v3/register"),
                                               {{"username", localpart}, {"password", "pw-emoji-import"},
                                                {"auth", QJsonObject{{"type", "m.login.dummy"}}}});
    PackAccount account{registered.value("access_token").toString(), {}, {}};
    server.setToken(account.accessToken);

    QList<Homeserver::Request> uploads;
    for (int i = 0; i < kRooms * kImagesPerRoom; ++i) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(QColor::fromRgb(QRgb(0xff000000u | quint32(i * 2654435761u >> 8))));
        uploads.append({"POST", QStringLiteral("/_matrix/media/v3/upload?filename=e%1.png").arg(i), testing::pngOf(image), "image/png"});
    }
    for (const QJsonObject &uploaded : server.sendAll(uploads))
        account.imageUrls.append(uploaded.value("content_uri").toString());

    QList<Homeserver::Request> rooms;
    for (int room = 0; room < kRooms; ++room) {
        QJsonObject images;
        for (int n = 0; n < kImagesPerRoom; ++n)
            images.insert(QStringLiteral("e%1_%2").arg(room).arg(n),
                          QJsonObject{{"url", account.imageUrls.at(room * kImagesPerRoom + n)},
                                      {"info", QJsonObject{{"mimetype", "image/png"}, {"w", 64}, {"h", 64}}}});
        const QJsonObject pack{{"type", "im.ponies.room_emotes"}, {"state_key", "pack"},
                               {"content", QJsonObject{{"pack", QJsonObject{{"display_name", QStringLiteral("Pack %1").arg(room)}}},
                                                       {"images", images}}}};
        const QJsonObject body{{"name", QStringLiteral("Room %1").arg(room)}, {"initial_state", QJsonArray{pack}}};
        rooms.append({"POST", QStringLiteral("/_matrix/client/v3/createRoom"), QJsonDocument(body).toJson(QJsonDocument::Compact)});
    }
    server.sendAll(rooms);
    account.sync = server.send("GET", QStringLiteral("/_matrix/client/v3/sync?timeout=0"));
    return account;
}

// The longest time the event loop went without a turn while it ran.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTurn.nsecsElapsed());
            m_sinceTurn.restart();
        });
        m_sinceTurn.start();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_longest = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double downloadAll(matrix::MatrixClient &client, const QStringList &urls)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &url : urls) {
        if (!QCoro::waitFor(downloadEmojiImage(client, url)))
            qFatal("%s did not download", qPrintable(url));
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QUrl homeserver = bench::testHomeserverOrSkip();
    QDir(emojiDirectory()).removeRecursively();
    std::printf("Uploading %d images into %d room packs...\n", kRooms * kImagesPerRoom, kRooms);
    std::fflush(stdout);
    const PackAccount account = generateAccount(homeserver);

    QTemporaryDir dir;
    const auto store = QCoro::waitFor(matrix::ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("bench")));
    auto client = std::make_shared<matrix::MatrixClient>(QStringLiteral("bench"), store);
    client->setHomeserver(homeserver);
    client->transport().setAccessToken(account.accessToken);
    client->processSync(account.sync);

    downloadAll(*client, account.imageUrls); // warm-up: the server's caches and the connections
    // Alternating samples: the downloads alone, then an import into a store
    // and emoji folder of its own.
    std::vector<double> alone;
    std::vector<double> imported;
    std::vector<double> stalls;
    for (int round = 0; round < (bench::shortMode() ? 1 : 3); ++round) {
        alone.push_back(downloadAll(*client, account.imageUrls));
        QDir(emojiDirectory()).removeRecursively();
        OstrelDatabase database(dir.filePath(QStringLiteral("ostrel_app%1.sqlite").arg(round)));
        auto repository = std::make_shared<EmojiRepository>(database.emojiDao());
        EmojiImportService service(client, repository);
        QElapsedTimer timer;
        StallMeter meter;
        timer.start();
        QCoro::waitFor(service.importAllRoomPacks());
        imported.push_back(double(timer.nsecsElapsed()) / 1e6);
        stalls.push_back(meter.longestMs());

        int stored = 0;
        for (const EmojiPackRow &pack : QCoro::waitFor(repository->getAllPacks()))
            stored += int(QCoro::waitFor(repository->getEmojisForPack(pack.id)).size());
        bench::requireCount("bench_emoji_import: emoji stored", stored, kRooms * kImagesPerRoom);
    }
    const double longestStall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("\nimport of %d packs of %d images / downloading the same files alone, median of %zu each (goal: at most 2)\n"
                "  ratio %.3f  (import %.0f ms, downloads %.0f ms)\n"
                "longest event-loop stall during the imports: %.1f ms (goal: under 16 ms)\n",
                kRooms, kImagesPerRoom, alone.size(), median(imported) / median(alone), median(imported), median(alone), longestStall);
    bench::reportAtMost("emoji import of 50 packs of 50 images / downloading them alone", median(imported) / median(alone), 2, "at most 2");
    bench::report("emoji import: longest event-loop stall, ms", longestStall, "under 16", longestStall < 16);
    QDir(emojiDirectory()).removeRecursively();
    return 0;
}
