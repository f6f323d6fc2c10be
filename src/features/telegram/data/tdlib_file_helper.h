#pragma once

#include "core/utils/completion_signal.h"
#include "core/utils/logger.h"
#include "features/telegram/data/tdlib/td_lib_client.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace ostrel {

// Downloads the files of one TDLib client, at most `maxInFlight` at a time
// (the rest wait their turn), and follows their progress. A downloaded file
// is handed out only when its real path lies inside the client's own files
// directory, it is a regular file and its first bytes are what its MIME type
// says: a path TDLib's JSON names elsewhere, or a picture that is no
// picture, is refused. A file asked for again while its download runs waits
// for that download rather than starting another.
class TdLibFileHelper : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxInFlight = 4;
    // TDLib answers a synchronous download only once it has ended.
    static constexpr std::chrono::milliseconds downloadTimeout{60000};

    TdLibFileHelper(std::shared_ptr<TdLibClient> client, QString filesDirectory, QObject *parent = nullptr);
    // Downloads waiting their turn end with none.
    ~TdLibFileHelper() override;

    // The local path of the file once completely downloaded and accepted;
    // none when it is not, or on any failure (logged). Never throws. An empty
    // `mimetype` accepts any content.
    QCoro::Task<std::optional<QString>> downloadFile(qint64 fileId, QString mimetype = {});
    // The real path when `path` passes the checks above (or is a file the
    // user sent from this device); none otherwise (logged). The checks touch
    // the file system, so they run on a worker thread.
    QCoro::Task<std::optional<QString>> accepted(QString path, QString mimetype) const;
    // A file the user sends from this device is shown from where it lies,
    // outside TDLib's folder; its content is checked all the same.
    void acceptSent(const QString &path);
    // Whether the file is a regular file whose first bytes fit the MIME type:
    // the picture, sound and video kinds this program draws or plays are
    // checked by their signatures; any other type is taken as it stands.
    static bool contentMatches(const QString &path, const QString &mimetype);
    // The first 16 bytes of a regular file; none for anything else (a FIFO,
    // a device, a directory), which is never opened in a way that waits.
    static std::optional<QByteArray> headOfRegularFile(const QString &path);

    int inFlight() const { return m_inFlight; }

Q_SIGNALS:
    // From TDLib's file updates of a download this helper started.
    void progress(qint64 fileId, qint64 downloadedBytes, qint64 totalBytes);

private:
    // One download of a file, which every caller asking for it meanwhile
    // waits for.
    struct SharedDownload
    {
        CompletionSignal done;
        std::optional<QString> path;
    };

    // TDLib's path of the completed file, after its turn; none on failure.
    QCoro::Task<std::optional<QString>> fetch(qint64 fileId);
    void followProgress(const QJsonObject &update);
    // Hands the slot of a finished download to the next one waiting.
    void release();

    std::weak_ptr<TdLibClient> m_client;
    QString m_filesDirectory;
    int m_inFlight = 0;
    QSet<qint64> m_downloading;
    QHash<qint64, std::shared_ptr<SharedDownload>> m_running;
    // Canonical paths.
    QSet<QString> m_sent;
    std::deque<std::shared_ptr<CompletionSignal>> m_waiting;
    Logger m_log{QStringLiteral("TdLibFileHelper")};
};

} // namespace ostrel
