// The whole program's private memory, in one run: the real program
// (build/bin/ostrel) at its sign-in screen, then for each account size
// (300 and 1,000 rooms) signed in to a new account of that many rooms and
// started again over what that sign-in stored, each account in a home of its
// own. Private memory is the "Anonymous" line of /proc/PID/smaps_rollup, read
// once it has settled; the largest anonymous mappings of each are printed
// beside it (the breakdown's top).
// The account is a new user of the test homeserver, reached through a proxy
// of this program that adds generated rooms (20 members, 30 recent messages
// each, in the homeserver's own shape) to the first full sync answer; every
// other request and every later sync is the homeserver's own. Creating a
// thousand such rooms on the homeserver takes far longer than the run.
// Goals, from the lighter of the two packaged Qt peers measured on this
// machine (scripts/peer-memory): at most 0.8 of its figure at the sign-in
// screen (50 MB), after a 300-room sign-in (103 MB) and after the restart of a
// 1,000-room account (86 MB); a 1,000-room sign-in at most the 202 MB of
// before.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_program_memory [--rooms N,...] [--short]
// --heaptrack DIR runs each program under heaptrack (heaptrack_print reads
// what it left in DIR). --serve measures nothing: it prints the proxy and the
// account's password for another program to sign in with (scripts/peer-memory
// measures other clients so, beside this program). --short (a few rooms,
// short settling, nothing judged) proves it runs; the test
// "program_memory_short" runs it so.

#include "bench_report.h"
#include "generated_account.h"
#include "program_start.h"
#include "synapse_sync.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QProcess>
#include <QPointer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>

using namespace ostrel;

namespace {


struct Settings
{
    QUrl homeserver;
    int messagesPerRoom = 30;
    // Long enough for the message index to write a large first sync.
    int settleMs = 8000;
    int maxWaitMs = 120000;
    // Where heaptrack writes each program's record; empty: no heaptrack.
    QString heaptrackDir;
};

// The generated rooms as the homeserver sends them in a full sync, the
// user's own membership among their members.
QJsonObject generatedRooms(int count, int messagesPerRoom, const QString &userId)
{
    QRandomGenerator random(42);
    QJsonObject rooms;
    for (int room = 0; room < count; ++room) {
        QJsonObject joined = bench::joinedRoom(room, messagesPerRoom, random, {});
        QJsonObject state = joined.value("state").toObject();
        QJsonArray events = state.value("events").toArray();
        events.append(bench::stateEvent("m.room.member", userId, {{"membership", "join"}}, userId, random, 1'700'000'000'000));
        state.insert("events", events);
        joined.insert("state", state);
        rooms.insert(QStringLiteral("!memory%1:localhost").arg(room), joined);
    }
    return rooms;
}

// An HTTP/1.1 proxy in front of the homeserver, on a thread of its own: it
// passes every request on and adds the generated rooms to each full sync
// answer (a sync without "since").
class SyncProxy : public QObject
{
public:
    SyncProxy(QUrl upstream, QJsonObject rooms) : m_upstream(std::move(upstream)), m_rooms(std::move(rooms)) {}

    // Listens on a free loopback port; the proxy's base URL.
    QUrl listen()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serveNext(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    m_busy.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }

private:
    struct Request
    {
        QByteArray verb;
        QByteArray target;
        QByteArray contentType;
        QByteArray authorization;
        QByteArray body;
    };

    // Takes one whole request from the socket's buffer, if there is one.
    static std::optional<Request> takeRequest(QTcpSocket *socket, QByteArray &buffer)
    {
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request{requestLine.value(0), requestLine.value(1), {}, {}, {}};
        qsizetype length = 0;
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "content-type")
                request.contentType = value;
            else if (name == "authorization")
                request.authorization = value;
        }
        if (buffer.size() < headerEnd + 4 + length)
            return std::nullopt;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        return request;
    }

    void serveNext(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        if (m_busy.contains(socket))
            return;
        std::optional<Request> request = takeRequest(socket, buffer);
        if (!request)
            return;
        m_busy.insert(socket);
        QNetworkRequest upstream(m_upstream.resolved(QUrl(QString::fromUtf8(request->target))));
        upstream.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        if (!request->contentType.isEmpty())
            upstream.setRawHeader("Content-Type", request->contentType);
        if (!request->authorization.isEmpty())
            upstream.setRawHeader("Authorization", request->authorization);
        QNetworkReply *reply = m_network.sendCustomRequest(upstream, request->verb, request->body);
        const QByteArray path = request->target.split('?').constFirst();
        const bool clientApi = path.startsWith("/_matrix/client/");
        const bool fullSync = clientApi && path.endsWith("/sync") && !request->target.contains("since=");
        const bool login = clientApi && path.endsWith("/login") && request->verb == "POST";
        connect(reply, &QNetworkReply::finished, this, [this, reply, fullSync, login, peer = QPointer<QTcpSocket>(socket)] {
            reply->deleteLater();
            if (!peer)
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QByteArray body = reply->readAll();
            if (fullSync && status == 200) {
                body = withGeneratedRooms(body);
                // What a program measured beside this one waits for.
                std::printf("served a full sync\n");
                std::fflush(stdout);
            }
            // A client that signs in by password follows the answer's
            // "well_known" to the homeserver itself, past the proxy.
            if (login && status == 200)
                body = withoutWellKnown(body);
            const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            peer->write("HTTP/1.1 " + QByteArray::number(status ? status : 502) + " Proxied\r\nContent-Type: "
                        + (type.isEmpty() ? QByteArray("application/json") : type) + "\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            m_busy.remove(peer);
            serveNext(peer);
        });
    }

    QByteArray withGeneratedRooms(const QByteArray &answer) const
    {
        QJsonObject sync = QJsonDocument::fromJson(answer).object();
        QJsonObject rooms = sync.value("rooms").toObject();
        QJsonObject joined = rooms.value("join").toObject();
        for (auto room = m_rooms.begin(); room != m_rooms.end(); ++room)
            joined.insert(room.key(), room.value());
        rooms.insert("join", joined);
        sync.insert("rooms", rooms);
        return QJsonDocument(sync).toJson(QJsonDocument::Compact);
    }

    static QByteArray withoutWellKnown(const QByteArray &answer)
    {
        QJsonObject login = QJsonDocument::fromJson(answer).object();
        login.remove("well_known");
        return QJsonDocument(login).toJson(QJsonDocument::Compact);
    }

    QUrl m_upstream;
    QJsonObject m_rooms;
    QTcpServer m_server{this};
    QNetworkAccessManager m_network{this};
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_busy;
};

qint64 rollupKb(qint64 pid, const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The largest anonymous mappings by resident size: the heap, malloc's
// thread arenas and the big blocks that other allocators map themselves.
QStringList largestAnonymousMappings(qint64 pid, int count)
{
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    struct Mapping
    {
        QByteArray name;
        quint64 start = 0;
        quint64 end = 0;
        bool reserved = false; // mapped without access ("---p")
        qint64 anonymousKb = 0;
        bool arena = false;
        qint64 sizeKb() const { return qint64(end - start) / 1024; }
    };
    QList<Mapping> mappings;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !line.endsWith(" kB")) {
            const QList<QByteArray> range = fields.at(0).split('-');
            mappings.append({fields.size() > 5 ? fields.at(5) : QByteArray("[anonymous]"), range.at(0).toULongLong(nullptr, 16),
                             range.at(1).toULongLong(nullptr, 16), fields.at(1) == "---p", 0, false});
        } else if (!mappings.isEmpty() && line.startsWith("Anonymous:")) {
            mappings.last().anonymousKb = fields.value(1).toLongLong();
        }
    }
    // A thread's malloc arena reserves 64 MB and opens it as it grows: its
    // used part, then the reserved rest right after it.
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        Mapping &mapping = mappings[i];
        const Mapping *rest = i + 1 < mappings.size() ? &mappings.at(i + 1) : nullptr;
        const qint64 reservedKb = rest && rest->reserved && rest->start == mapping.end && rest->name == "[anonymous]" ? rest->sizeKb() : 0;
        mapping.arena = mapping.name == "[anonymous]" && (mapping.sizeKb() + reservedKb) % 65536 == 0;
    }
    std::sort(mappings.begin(), mappings.end(), [](const Mapping &a, const Mapping &b) { return a.anonymousKb > b.anonymousKb; });
    QStringList lines;
    for (const Mapping &mapping : mappings.mid(0, count)) {
        const char *kind = mapping.name == "[heap]" ? "main heap"
            : mapping.name != "[anonymous]"         ? "written pages of a file mapping"
            : mapping.arena                         ? "malloc thread arena"
                                                    : "anonymous block";
        lines << QStringLiteral("    %1 MB  %2 (%3, %4 MB mapped)")
                     .arg(mapping.anonymousKb / 1024.0, 6, 'f', 1)
                     .arg(QString::fromUtf8(mapping.name), QString::fromLatin1(kind))
                     .arg(mapping.sizeKb() / 1024.0, 0, 'f', 1);
    }
    return lines;
}

struct Figure
{
    double anonymousMb = 0;
    QStringList breakdown;
};

// The measured process: the started one, or under heaptrack its child.
qint64 programPid(qint64 started, const QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(started));
        if (comm.open(QIODevice::ReadOnly) && name.startsWith(comm.readAll().trimmed()))
            return started;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(started));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : children.readAll().split(' ')) {
                if (!child.trimmed().isEmpty())
                    if (const qint64 pid = programPid(child.trimmed().toLongLong(), name); pid > 0)
                        return pid;
            }
        }
        QThread::msleep(50);
    }
    return -1;
}

// Starts the program (or, with `arguments`, this one in another part),
// waits until its private memory has settled (no change of more than 1 MB
// over the settling time), reads it and ends the program.
Figure measureProgram(const Settings &settings, const char *label, const QStringList &arguments = {})
{
    const QString binary = arguments.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel") : QCoreApplication::applicationFilePath();
    QProcess program;
    if (settings.heaptrackDir.isEmpty()) {
        program.setProgram(binary);
        program.setArguments(arguments);
    } else {
        program.setProgram(QStringLiteral("heaptrack"));
        program.setArguments(QStringList{QStringLiteral("-o"), settings.heaptrackDir + QLatin1Char('/') + QString::fromLatin1(label).replace(' ', '-'), binary}
                             + arguments);
    }
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start();
    if (!program.waitForStarted())
        qFatal("the program did not start");
    const qint64 pid = programPid(program.processId(), QFileInfo(binary).fileName().toUtf8());
    QElapsedTimer clock;
    clock.start();
    qint64 settledFrom = 0;
    qint64 last = -1;
    while (clock.elapsed() < settings.maxWaitMs) {
        QThread::msleep(250);
        const qint64 now = rollupKb(pid, "Anonymous");
        if (last < 0 || std::abs(now - last) > 1024) {
            last = now;
            settledFrom = clock.elapsed();
        } else if (clock.elapsed() - settledFrom >= settings.settleMs && clock.elapsed() > 2000) {
            break;
        }
    }
    Figure figure{rollupKb(pid, "Anonymous") / 1024.0, largestAnonymousMappings(pid, 6)};
    std::printf("%s: %.1f MB private (settled after %.1f s)\n", label, figure.anonymousMb, settledFrom / 1000.0);
    ::kill(pid_t(pid), SIGTERM);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    return figure;
}

void printBreakdown(const Figure &figure)
{
    for (const QString &line : figure.breakdown)
        std::printf("%s\n", qPrintable(line));
}

// The baseline: a bare Qt Quick window of the same style and size as the
// program's sign-in screen (a title, a text field, a button), in a process
// of its own.
const QByteArray bareSignIn = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    Column {
        anchors.centerIn: parent
        spacing: 16
        Label { text: "Welcome"; font.pixelSize: 28 }
        TextField { width: 360; placeholderText: "Homeserver" }
        Button { text: "Continue"; highlighted: true }
    }
}
)";

int showBareWindow(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(bareSignIn);
    return engine.rootObjects().isEmpty() ? 1 : QGuiApplication::exec();
}

// The proxy in front of the homeserver for one generated account, on a
// thread of its own.
class ProxyThread
{
public:
    ProxyThread(const Settings &settings, int rooms, const QString &userId)
    {
        auto *proxy = new SyncProxy(settings.homeserver, generatedRooms(rooms, settings.messagesPerRoom, userId));
        proxy->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, proxy, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(proxy, [&] { m_url = proxy->listen(); }, Qt::BlockingQueuedConnection);
    }
    ~ProxyThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QUrl url() const { return m_url; }

private:
    QThread m_thread;
    QUrl m_url;
};

struct AccountFigures
{
    Figure signedIn;
    Figure restarted;
};

// A new account of `rooms` generated rooms in a home of its own: the
// program signed in to it, then started again over what it stored.
AccountFigures measureAccount(const Settings &settings, int rooms)
{
    const QTemporaryDir home;
    bench::usePrivateHome(home);
    QElapsedTimer generation;
    generation.start();
    // A new user with no rooms of its own: the proxy adds the generated ones.
    const bench::GeneratedAccount account = bench::generateAccount(settings.homeserver, 0, 0);
    const ProxyThread proxy(settings, rooms, account.userId);
    std::printf("\n%d rooms: generated %s (%d members and %d messages a room) in %.1f s\n", rooms, qPrintable(account.userId),
                bench::kMembers, settings.messagesPerRoom, generation.elapsed() / 1000.0);
    bench::storeAccount(appDatabaseLocator(), proxy.url(), account);
    AccountFigures figures{measureProgram(settings, "after sign-in"), {}};
    printBreakdown(figures.signedIn);
    figures.restarted = measureProgram(settings, "after a restart");
    printBreakdown(figures.restarted);
    return figures;
}

// --serve: the proxy of a new account for another program to sign in
// with, until standard input ends.
int serveAccount(const Settings &settings, int rooms)
{
    const bench::GeneratedAccount account = bench::generateAccount(settings.homeserver, 0, 0);
    const ProxyThread proxy(settings, rooms, account.userId);
    std::printf("serving %s %s %s\n", qPrintable(proxy.url().toString()), qPrintable(account.userId), bench::kPassword);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArrayView(argv[1]) == "--bare-window")
        return showBareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    // The program's own names, so that its database is the one written here.
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veyra"));
    QCommandLineParser parser;
    const QCommandLineOption rooms(QStringLiteral("rooms"), QStringLiteral("Rooms of the generated accounts, comma-separated."), QStringLiteral("n,..."),
                                   QStringLiteral("300,1000"));
    const QCommandLineOption brief(QStringLiteral("short"), QStringLiteral("A few rooms and a short settling time."));
    const QCommandLineOption heaptrack(QStringLiteral("heaptrack"), QStringLiteral("Run the program under heaptrack, its records in <dir>."), QStringLiteral("dir"));
    const QCommandLineOption serve(QStringLiteral("serve"),
                                   QStringLiteral("Measure nothing: generate the account, print the proxy's URL, the user and the password, "
                                                  "and serve until standard input ends (for measuring other programs)."));
    parser.addOptions({rooms, brief, heaptrack, serve});
    parser.process(app);

    Settings settings;
    settings.homeserver = bench::testHomeserverOrSkip();
    settings.heaptrackDir = parser.value(heaptrack);
    QList<int> sizes;
    for (const QString &size : parser.value(rooms).split(u','))
        sizes.append(size.toInt());
    if (parser.isSet(brief))
        qputenv("OSTREL_BENCH_SHORT", "1");
    if (bench::shortMode()) {
        sizes = {20};
        settings.settleMs = 1500;
        settings.maxWaitMs = 20000;
    }
    if (parser.isSet(serve))
        return serveAccount(settings, sizes.constFirst());

    const QTemporaryDir home;
    bench::usePrivateHome(home);
    const Figure bare = measureProgram(settings, "bare window", {QStringLiteral("--bare-window")});
    printBreakdown(bare);
    const Figure signInScreen = measureProgram(settings, "sign-in screen");
    printBreakdown(signInScreen);
    QMap<int, AccountFigures> accounts;
    for (const int size : sizes)
        accounts.insert(size, measureAccount(settings, size));

    std::printf("\nsign-in screen %.1f MB, %.2fx the bare window's %.1f MB (%.1f MB above it)\n", signInScreen.anonymousMb,
                signInScreen.anonymousMb / bare.anonymousMb, bare.anonymousMb, signInScreen.anonymousMb - bare.anonymousMb);
    for (auto account = accounts.cbegin(); account != accounts.cend(); ++account)
        std::printf("%d rooms: after sign-in %.1f MB (%.2fx the sign-in screen), after a restart %.1f MB (%.2fx)\n", account.key(),
                    account->signedIn.anonymousMb, account->signedIn.anonymousMb / signInScreen.anonymousMb, account->restarted.anonymousMb,
                    account->restarted.anonymousMb / signInScreen.anonymousMb);
    // The goals: at most 0.8 of the lighter packaged peer's private memory as
    // measured on this machine (sign-in screen 62 MB, 300 rooms signed in
    // 129 MB, 1,000 rooms restarted 107 MB), and a 1,000-room sign-in no
    // higher than its 202 MB of before.
    bench::reportAtMost("program memory: sign-in screen, MB private", signInScreen.anonymousMb, 50, "at most 50 (0.8 of the lighter peer's)");
    struct Goal
    {
        int rooms;
        bool restarted;
        double mostMb;
        const char *goal;
    };
    const Goal goals[] = {{300, false, 103, "at most 103 (0.8 of the lighter peer's)"},
                          {1000, false, 202, "at most 202 (no higher than before)"},
                          {1000, true, 86, "at most 86 (0.8 of the lighter peer's)"}};
    for (const Goal &goal : goals) {
        if (!accounts.contains(goal.rooms))
            continue;
        const AccountFigures &account = accounts.value(goal.rooms);
        bench::reportAtMost(QStringLiteral("program memory: %L1 rooms %2, MB private").arg(goal.rooms).arg(goal.restarted ? "after a restart" : "after sign-in").toStdString(),
                            goal.restarted ? account.restarted.anonymousMb : account.signedIn.anonymousMb, goal.mostMb, goal.goal);
    }
    return 0;
}
