#pragma once

#include "core/utils/logger.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <QCoro/QCoroTask>

namespace ostrel {

class ProviderContainer;

// The emoji detail sheet of a custom emoji met in a conversation: whether a
// local emoji already has its shortcode, and adding its image to the
// Personal pack, after which the collection is published again.
class EmojiDetailState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString shortcode READ shortcode WRITE setShortcode NOTIFY shortcodeChanged)
    Q_PROPERTY(QString mxcUrl MEMBER m_mxcUrl NOTIFY shortcodeChanged)
    Q_PROPERTY(QString mimeType MEMBER m_mimeType NOTIFY shortcodeChanged)
    Q_PROPERTY(bool alreadyHeld READ alreadyHeld NOTIFY stateChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY stateChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY stateChanged)

public:
    explicit EmojiDetailState(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    EmojiDetailState(ProviderContainer &container, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    const QString &shortcode() const { return m_shortcode; }
    void setShortcode(const QString &shortcode);
    bool alreadyHeld() const { return m_alreadyHeld; }
    bool adding() const { return m_adding; }
    bool canAdd() const { return !m_alreadyHeld && !m_adding && m_mxcUrl.startsWith(QLatin1String("mxc://")); }

    Q_INVOKABLE void add();

Q_SIGNALS:
    void shortcodeChanged();
    void stateChanged();
    void added(const QString &message);
    void failed(const QString &message);

private:
    QCoro::Task<> lookUp();
    QCoro::Task<> addToPersonal();
    void setAdding(bool adding);

    ProviderContainer *m_container = nullptr;
    QString m_shortcode;
    QString m_mxcUrl;
    QString m_mimeType;
    bool m_alreadyHeld = false;
    bool m_adding = false;
    Logger m_log{QStringLiteral("EmojiDetailSheet")};
};

} // namespace ostrel
