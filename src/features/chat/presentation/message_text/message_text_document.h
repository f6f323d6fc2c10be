#pragma once

#include <QColor>
#include <QObject>
#include <QSet>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

namespace ostrel {

// The QML side of MessageTextRenderer: set the message's texts, the
// homeserver its content addresses belong to and the colours; `blocks` holds
// what to draw, one map per block with "kind" ("richText", "plain", "code",
// "preformatted"), "text" (Qt rich or styled text), "code" and "language";
// `kinds` holds the blocks' kinds alone, and changes only when they do, so
// that a view made for them stays when only the texts change (a list's row
// given another message of the same shape keeps its items).
// Rebuilt once the component is complete and on every change after that.
// A custom-emoji span is drawn as its picture once the Telegram resolver
// has found it (asked once for the new ones whenever the spans change, one
// question at a time); until then, and when it finds nothing, its own
// characters show.
class MessageTextDocument : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString body MEMBER m_body WRITE setBody NOTIFY inputChanged)
    Q_PROPERTY(QString formattedBody MEMBER m_formattedBody WRITE setFormattedBody NOTIFY inputChanged)
    Q_PROPERTY(QString homeserver MEMBER m_homeserver WRITE setHomeserver NOTIFY inputChanged)
    Q_PROPERTY(QColor linkColor MEMBER m_linkColor WRITE setLinkColor NOTIFY inputChanged)
    Q_PROPERTY(QColor codeBackground MEMBER m_codeBackground WRITE setCodeBackground NOTIFY inputChanged)
    Q_PROPERTY(bool dark MEMBER m_dark WRITE setDark NOTIFY inputChanged)
    // The body's custom-emoji spans: maps of "offset", "length" and "id".
    Q_PROPERTY(QVariantList customEmoji MEMBER m_customEmoji WRITE setCustomEmoji NOTIFY inputChanged)
    // Whether spoilers show their text; else each is a bar linked to
    // `spoilerLink`.
    Q_PROPERTY(bool spoilersRevealed MEMBER m_spoilersRevealed WRITE setSpoilersRevealed NOTIFY inputChanged)
    Q_PROPERTY(QString spoilerLink READ spoilerLink CONSTANT)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY blocksChanged)
    Q_PROPERTY(QStringList kinds READ kinds NOTIFY kindsChanged)

public:
    explicit MessageTextDocument(QObject *parent = nullptr);

    void setBody(const QString &body);
    void setFormattedBody(const QString &formattedBody);
    void setHomeserver(const QString &homeserver);
    void setLinkColor(const QColor &colour);
    void setCodeBackground(const QColor &colour);
    void setDark(bool dark);
    void setCustomEmoji(const QVariantList &customEmoji);
    void setSpoilersRevealed(bool revealed);
    static QString spoilerLink();
    QVariantList blocks() const { return m_blocks; }
    QStringList kinds() const { return m_kinds; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void inputChanged();
    void blocksChanged();
    void kindsChanged();

private:
    QString m_body;
    QString m_formattedBody;
    QString m_homeserver;
    QColor m_linkColor;
    QColor m_codeBackground;
    bool m_dark = false;
    QVariantList m_customEmoji;
    bool m_spoilersRevealed = false;
    // The custom emoji ids the resolver found.
    QSet<qint64> m_resolved;
    bool m_resolving = false;
    bool m_complete = false;
    QVariantList m_blocks;
    QStringList m_kinds;

    template<typename T>
    void change(T &member, const T &value);
    void rebuild();
    QCoro::Task<> resolveEmoji();
};

} // namespace ostrel
