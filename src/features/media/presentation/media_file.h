#pragma once

#include "features/media/data/playable_media_repository.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

namespace ostrel {

// For QML: prepares a message's video or audio as a local file to play
// (PlayableMediaRepository), once `prepare()` is called. A second call while
// one runs, or once the file is ready, does nothing, so at most one player
// results; a failed preparation can be started again. Another reference
// starts over, and a preparation of the earlier one is dropped.
class MediaFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool mediaIsLocalFile MEMBER m_mediaIsLocalFile NOTIFY referenceChanged)
    Q_PROPERTY(QString mediaUrl MEMBER m_mediaUrl NOTIFY referenceChanged)
    // The Matrix encrypted-attachment object, or nothing.
    Q_PROPERTY(QVariant encryptedFile MEMBER m_encryptedFile NOTIFY referenceChanged)
    // A file that our own code has already prepared: it is taken as it is.
    Q_PROPERTY(QString localPath MEMBER m_localPath NOTIFY referenceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString path READ path NOTIFY statusChanged)
    Q_PROPERTY(QUrl url READ url NOTIFY statusChanged)
    Q_PROPERTY(Failure failure READ failure NOTIFY statusChanged)
    // Why it failed, as the video viewer says it.
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)

public:
    enum class Status { Idle, Preparing, Ready, Failed };
    Q_ENUM(Status)
    // As PlayableFile::Failure, in the same order.
    enum class Failure { None, InvalidAddress, HttpStatus, Other };
    Q_ENUM(Failure)

    explicit MediaFile(QObject *parent = nullptr);

    Status status() const { return m_status; }
    QString path() const { return m_path; }
    QUrl url() const { return m_path.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path); }
    Failure failure() const { return m_failure; }
    QString error() const { return m_error; }

    Q_INVOKABLE void prepare();

Q_SIGNALS:
    void referenceChanged();
    void statusChanged();

private:
    QCoro::Task<> run(std::shared_ptr<PlayableMediaRepository> media, MediaReference reference, int generation);
    void finish(const PlayableFile &file);
    void reset();

    bool m_mediaIsLocalFile = false;
    QString m_mediaUrl;
    QVariant m_encryptedFile;
    QString m_localPath;
    Failure m_failure = Failure::None;
    Status m_status = Status::Idle;
    QString m_path;
    QString m_error;
    int m_generation = 0;
};

} // namespace ostrel
