#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/sharing/domain/share_hand_over.h"
#include "features/sharing/domain/shared_content.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// Content shared into the program from outside, waiting to be sent to a
// room: the root view lays the share screen over the window while content
// is pending. A send clears it only once everything went out; on failure the
// content that was not sent stays, with the reason, for another room or
// another try.
class ShareNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY contentChanged)
    Q_PROPERTY(ostrel::SharedContentKind kind READ kind NOTIFY contentChanged)
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(QStringList files READ files NOTIFY contentChanged)
    // The first file, for the preview.
    Q_PROPERTY(QString firstFileName READ firstFileName NOTIFY contentChanged)
    Q_PROPERTY(qint64 firstFileSize READ firstFileSize NOTIFY contentChanged)
    Q_PROPERTY(QUrl firstFileUrl READ firstFileUrl NOTIFY contentChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY sendingChanged)

public:
    explicit ShareNotifier(ProviderContainer &container, QObject *parent = nullptr);

    const std::optional<SharedContent> &content() const { return m_content; }
    bool hasContent() const { return m_content.has_value(); }
    SharedContentKind kind() const { return m_content ? m_content->kind : SharedContentKind::Text; }
    QString text() const { return m_content ? m_content->text : QString(); }
    QStringList files() const { return m_content ? m_content->files : QStringList(); }
    QString firstFileName() const;
    qint64 firstFileSize() const;
    QUrl firstFileUrl() const;
    bool isSending() const { return m_sending; }

    // Content to share from now on, in place of any that was pending.
    void share(SharedContent content);
    // Takes what a start of the program handed over, or says why not
    // (refused); content pending meanwhile stays.
    void takeHandOver(const ShareHandOver &handOver);
    // Says that what a later start handed over could not be taken whole.
    void refuseIncompleteHandOver();
    Q_INVOKABLE void clear();

    // Sends the content into the Matrix room `roomId` (shown as
    // `roomName`); ignored while a send is under way.
    Q_INVOKABLE void sendTo(const QString &roomId, const QString &roomName);
    QCoro::Task<> send(QString roomId, QString roomName);

Q_SIGNALS:
    void contentChanged();
    void sendingChanged();
    // "Sent to " and the room's name; the content is gone.
    void sent(const QString &message);
    // "Failed to send: " and the reason; what was not sent is still there.
    void sendFailed(const QString &message);
    // Why content handed to the program was not taken.
    void refused(const QString &message);

private:
    QCoro::Task<> sendText(QString roomId, QString text);
    QCoro::Task<> sendFiles(QString roomId, SharedContent content);
    void keepUnsent(QStringList files);
    void setSending(bool sending);

    ProviderContainer &m_container;
    std::optional<SharedContent> m_content;
    bool m_sending = false;
    Logger m_log{QStringLiteral("ShareTargetScreen")};
};

inline const Provider<ShareNotifier> shareProvider{"shareProvider",
                                                   [](Ref &ref) { return makeValue<ShareNotifier>(ref.container()); }};

} // namespace ostrel
