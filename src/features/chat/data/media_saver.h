#pragma once

#include "features/chat/domain/message_display.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QString>

#include <memory>
#include <stdexcept>

namespace ostrel {

class DecryptedMediaRepository;

namespace matrix {
class MatrixClient;
}

// A save that did not happen; what() is the text shown to the user.
class MediaSaveError : public std::runtime_error
{
public:
    MediaSaveError(const QString &text, bool unresolved = false) : std::runtime_error(text.toStdString()), m_unresolved(unresolved) {}
    // No download address could be made (no account, not a content address).
    bool isUnresolved() const { return m_unresolved; }

private:
    bool m_unresolved;
};

// A new file in `directory` named `fileName`, or "name (1).ext", "name (2).ext"
// ... when that exists: an existing file is never opened, also when another
// program creates one meanwhile. Null when none can be created.
std::unique_ptr<QFile> createNewFile(const QString &directory, const QString &fileName);

// Saves a Matrix message's media into a folder under the name its body gives
// (savedFileName). Only content addresses ("mxc://") are fetched: a reference
// that looks like a path is never read from disk. An encrypted attachment
// is saved decrypted, streamed through the private folder of decrypted media.
class MediaSaver
{
public:
    MediaSaver(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<DecryptedMediaRepository> decrypted, QString directory);

    // The saved file's full path. Throws MediaSaveError.
    QCoro::Task<QString> save(MessageDisplay message);

private:
    QCoro::Task<QString> saveEncrypted(MessageDisplay message);
    QCoro::Task<QString> savePlain(MessageDisplay message);
    QString writeNew(const QString &fileName, QIODevice &source);

    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<DecryptedMediaRepository> m_decrypted;
    QString m_directory;
};

} // namespace ostrel
