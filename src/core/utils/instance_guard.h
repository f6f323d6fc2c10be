#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace ostrel {

// One run of the program per profile (the user's data folder). Two runs
// would share one device's encryption store, and the last writer would win.
//
// The run that takes the profile's lock file also listens on a local socket
// beside it; a later run finds the lock taken, connects to that socket to ask
// the first run to bring its window forward (handing it a message, such as
// content to share), and ends. The lock of a run that ended without
// releasing it (a crash) is taken over.
//
// Messages are read as they come, never waited for: one larger than
// maxMessageBytes, cut short, or not finished within a few seconds, is dropped and
// reported incomplete.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    // Over the profile folder `directory`, made private when missing.
    explicit InstanceGuard(QString directory, QObject *parent = nullptr);

    // The application's data folder.
    static QString defaultDirectory();

    // Takes the profile's lock and starts listening; true when no other run
    // holds it.
    bool acquire();

    static constexpr qsizetype maxMessageBytes = 1024 * 1024;

    // Asks the run that holds the lock to come forward, handing it
    // `message`; true when it heard all of it.
    bool notifyRunningInstance(const QByteArray &message = {}) const;

Q_SIGNALS:
    // A later start of the program asked this run to come forward, with its
    // message (empty when it had none); `complete` is false when the message
    // was too large or cut short, and so dropped.
    void activationRequested(const QByteArray &message, bool complete);

private:
    QString socketPath() const;
    void listen();
    void receive(QLocalSocket *socket);

    QString m_directory;
    QLockFile m_lock;
    QLocalServer m_server;
};

} // namespace ostrel
