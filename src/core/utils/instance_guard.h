#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace ostrel {

// One run of the program per profile (the user's data folder). Two runs
// would share one device's encryption store, and the last writer would win.
//
// The run that takes the profile's lock file also listens on a local socket
// beside it; a later run finds the lock taken, connects to that socket to ask
// the first run to bring its window forward, and ends. The lock of a run that
// ended without releasing it (a crash) is taken over.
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

    // Asks the run that holds the lock to come forward; true when it heard.
    bool notifyRunningInstance() const;

Q_SIGNALS:
    // A later start of the program asked this run to come forward.
    void activationRequested();

private:
    QString socketPath() const;
    void listen();

    QString m_directory;
    QLockFile m_lock;
    QLocalServer m_server;
};

} // namespace ostrel
