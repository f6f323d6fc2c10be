/*
 * Holds the content waiting to be shared and sends it to a chosen room, reporting the outcome
 * through signals. A hand-over becomes the current content once ShareIntake accepts it. send()
 * then works on its own copy, so new content can arrive while it runs, and m_sending admits one
 * send at a time. Text goes through a chat repository; files go one after another through the
 * upload notifier, and after a failed upload the unsent ones stay for a retry.
 */
#include "features/sharing/presentation/providers/share_provider.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/data/chat_repository_impl.h"
#include "features/media/presentation/providers/media_providers.h"
#include "features/media/presentation/providers/media_upload_notifier.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

#include <stdexcept>

namespace ostrel {
namespace {

// An upload of the room that did not end well, as an error.
class UploadFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

SharedContentKind kindOfFiles(const QStringList &files)
{
    if (files.size() > 1)
        return SharedContentKind::Files;
    // value(0) tolerates an empty list, where first() must not be called.
    return QMimeDatabase().mimeTypeForFile(files.value(0)).name().startsWith(QLatin1String("image/")) ? SharedContentKind::Image
                                                                                                      : SharedContentKind::File;
}

} // namespace

ShareNotifier::ShareNotifier(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

QString ShareNotifier::firstFileName() const
{
    // Text content carries no files, so the list is tested as well as the content itself.
    return m_content && !m_content->files.isEmpty() ? QFileInfo(m_content->files.first()).fileName() : QString();
}

qint64 ShareNotifier::firstFileSize() const
{
    return m_content && !m_content->files.isEmpty() ? QFileInfo(m_content->files.first()).size() : 0;
}

QUrl ShareNotifier::firstFileUrl() const
{
    return m_content && !m_content->files.isEmpty() ? QUrl::fromLocalFile(m_content->files.first()) : QUrl();
}

void ShareNotifier::share(SharedContent content)
{
    m_content = std::move(content);
    Q_EMIT contentChanged();
}

void ShareNotifier::takeHandOver(const ShareHandOver &handOver)
{
    const ShareIntake intake = ShareIntake::take(handOver);
    // A refusal leaves m_content alone, so content accepted earlier can still be sent.
    if (!intake.content) {
        m_log.warning(QStringLiteral("Shared content refused: ") + intake.refusal);
        Q_EMIT refused(intake.refusal);
        return;
    }
    // The screen shows the new content; a send under way goes on with its own.
    share(*intake.content);
}

void ShareNotifier::refuseIncompleteHandOver()
{
    const QString reason = QStringLiteral("What was handed over to share is too large or incomplete, and was not taken");
    m_log.warning(reason);
    Q_EMIT refused(reason);
}

void ShareNotifier::clear()
{
    if (!m_content)
        return;
    m_content.reset();
    Q_EMIT contentChanged();
}

void ShareNotifier::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    Q_EMIT sendingChanged();
}

void ShareNotifier::sendTo(const QString &roomId, const QString &roomName)
{
    // The task is dropped but runs on; callers learn the result from sent() or sendFailed().
    send(roomId, roomName);
}

QCoro::Task<> ShareNotifier::send(QString roomId, QString roomName)
{
    // A call during a running send, or without content, is ignored and emits no signal.
    if (m_sending || !m_content)
        co_return;
    setSending(true);
    QPointer<ShareNotifier> self(this);
    // A copy, because m_content can be replaced or cleared during the awaits, and the comparison
    // at the end needs the original value.
    const SharedContent content = *m_content;
    QString failure;
    try {
        if (content.kind == SharedContentKind::Text) {
            auto sending = sendText(roomId, content.text);
            co_await std::move(sending);
        } else {
            auto sending = sendFiles(roomId, content);
            co_await std::move(sending);
        }
    } catch (const std::exception &error) {
        // Only noted here: reporting uses members, and self has to be checked first.
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Reset before the outcome is announced, so a listener of sendFailed() or sent() can start the
    // next send straight away.
    setSending(false);
    if (!failure.isEmpty()) {
        m_log.warning(QStringLiteral("Failed to send shared content: ") + failure);
        Q_EMIT sendFailed(QStringLiteral("Failed to send: ") + failure);
        co_return;
    }
    // Content shared meanwhile is not this send's to clear.
    if (m_content == content)
        clear();
    Q_EMIT sent(QStringLiteral("Sent to ") + roomName);
}

QCoro::Task<> ShareNotifier::sendText(QString roomId, QString text)
{
    std::shared_ptr<matrix::MatrixClient> client = m_container.read(activeMatrixClientProvider);
    if (!client)
        throw std::runtime_error("Exception: No active client");
    // The repository is a local of this coroutine and stays alive until the awaited message is
    // done.
    ChatRepositoryImpl repository(client);
    auto sending = repository.sendTextMessage(roomId, text);
    co_await std::move(sending);
}

QCoro::Task<> ShareNotifier::sendFiles(QString roomId, SharedContent content)
{
    // Tested up front so that a missing client is reported before any upload begins.
    if (!m_container.read(activeMatrixClientProvider))
        throw std::runtime_error("Exception: No active client");
    QPointer<ShareNotifier> self(this);
    std::shared_ptr<MediaUploadNotifier> uploads = m_container.read(mediaUploadNotifierProvider);
    // Image and File stand for one file, so only the first path is used; Files sends the whole
    // list in order.
    const QStringList files = content.kind == SharedContentKind::Files ? content.files : content.files.mid(0, 1);
    for (qsizetype i = 0; i < files.size(); ++i) {
        // In a mixed list each file gets its own type: of "a.png" and "b.pdf", the first goes out
        // as an image and the second as a file.
        const bool image = content.kind == SharedContentKind::Image || kindOfFiles({files[i]}) == SharedContentKind::Image;
        MediaUploadNotifier::Request request{image ? MediaUploadNotifier::Kind::Image : MediaUploadNotifier::Kind::File, files[i]};
        auto sending = uploads->send(roomId, request);
        co_await std::move(sending);
        // The notifier records a failed upload in the room's state, so the outcome is looked up
        // after each await. An error there stops the loop, and the files after it are not tried.
        const std::optional<MediaUpload> upload = uploads->upload(roomId);
        if (upload && upload->status == MediaUploadStatus::Error) {
            // What went out stays sent: a retry sends the rest.
            if (self && self->m_content == content)
                self->keepUnsent(files.mid(i));
            throw UploadFailed(upload->error.toStdString());
        }
    }
}

// Needs m_content to be set, which the caller ensures by comparing it first. If "b" fails in a
// list of a, b and c, then b and c remain and a is not sent twice. If the very first file fails,
// the list is unchanged and no signal is sent.
void ShareNotifier::keepUnsent(QStringList files)
{
    if (files == m_content->files)
        return;
    // The kind is worked out anew, since a list cut down to one file is no longer Files. Braced
    // initialisers run from left to right, so kindOfFiles() reads the list before it is moved
    // away.
    m_content = SharedContent{kindOfFiles(files), {}, std::move(files)};
    Q_EMIT contentChanged();
}

} // namespace ostrel
