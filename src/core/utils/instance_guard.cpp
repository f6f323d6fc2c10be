#include "core/utils/instance_guard.h"

#include "core/utils/logger.h"
#include "core/utils/private_files.h"

#include <QLocalSocket>
#include <QtEndian>
#include <QStandardPaths>
#include <QTimer>

namespace ostrel {
namespace {

constexpr int kNotifyTimeoutMs = 2000;
// A later start writes its message at once; one that stalls is dropped.
constexpr int kReceiveTimeoutMs = 5000;
constexpr qsizetype kLengthBytes = 4;

const Logger &log()
{
    static const Logger logger(QStringLiteral("InstanceGuard"));
    return logger;
}

} // namespace

InstanceGuard::InstanceGuard(QString directory, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_lock(m_directory + QStringLiteral("/instance.lock"))
{
    // Held for the whole run: only a run that is gone makes the lock stale,
    // never its age.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            receive(socket);
    });
}

QString InstanceGuard::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString InstanceGuard::socketPath() const
{
    return m_directory + QStringLiteral("/instance.socket");
}

bool InstanceGuard::acquire()
{
    if (!makePrivateFolder(m_directory))
        log().warning(QStringLiteral("Cannot make the profile folder private: ") + m_directory);
    if (!m_lock.tryLock(0))
        return false;
    listen();
    return true;
}

void InstanceGuard::listen()
{
    // Holding the lock, any socket left here belongs to a run that is gone.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath()))
        log().warning(QStringLiteral("Later starts cannot reach this one"), m_server.errorString());
}

// A message goes as its length (four bytes, most significant first) and its
// bytes, so that one cut short is told from one that ended.
void InstanceGuard::receive(QLocalSocket *socket)
{
    struct Incoming
    {
        QByteArray data;
        bool finished = false;
    };
    auto incoming = std::make_shared<Incoming>();
    auto finish = [this, socket, incoming](bool complete) {
        if (incoming->finished)
            return;
        incoming->finished = true;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        Q_EMIT activationRequested(complete ? incoming->data.mid(kLengthBytes) : QByteArray(), complete);
    };
    const auto take = [socket, incoming, finish] {
        incoming->data.append(socket->readAll());
        if (incoming->data.size() < kLengthBytes)
            return;
        const qint64 length = qFromBigEndian<quint32>(incoming->data.constData());
        if (length > maxMessageBytes || incoming->data.size() > kLengthBytes + length)
            finish(false);
        else if (incoming->data.size() == kLengthBytes + length)
            finish(true);
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    // Gone before the whole message came; a start that sent nothing only
    // asks to come forward.
    connect(socket, &QLocalSocket::disconnected, this, [take, finish, incoming] {
        take();
        finish(incoming->data.isEmpty());
    });
    QTimer::singleShot(kReceiveTimeoutMs, socket, [finish] { finish(false); });
    take();
    if (socket->state() != QLocalSocket::ConnectedState)
        finish(incoming->data.isEmpty());
}

bool InstanceGuard::notifyRunningInstance(const QByteArray &message) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kNotifyTimeoutMs))
        return false;
    if (message.size() > maxMessageBytes)
        return false;
    QByteArray framed(kLengthBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(message.size()), framed.data());
    socket.write(framed + message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kNotifyTimeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kNotifyTimeoutMs);
    return true;
}

} // namespace ostrel
