#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QQmlParserStatus>

namespace ostrel {

// The unread badge on the application's launcher icon, through the desktop's
// launcher-entry D-Bus signal. Desktops without support ignore the signal;
// a failure to send it is ignored too.
class AppBadge
{
public:
    explicit AppBadge(QDBusConnection bus = QDBusConnection::sessionBus(), QString desktopFile = QStringLiteral("ostrel.desktop"));

    // Shows `count` on the icon; 0 removes the badge.
    void setCount(qint64 count);

private:
    QDBusConnection m_bus;
    QString m_appUri;
    QString m_objectPath;
};

// Mirrors the unread total onto the icon's badge while it exists (the shell
// holds one while it is shown): a new total is shown when badges are on and
// clears the badge when they are off; switching badges off clears it at once.
// The values present when it is created are not sent.
class UnreadBadgeMirror : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int totalUnread READ totalUnread WRITE setTotalUnread NOTIFY totalUnreadChanged)
    Q_PROPERTY(bool badgesShown READ badgesShown WRITE setBadgesShown NOTIFY badgesShownChanged)

public:
    explicit UnreadBadgeMirror(QObject *parent = nullptr);
    UnreadBadgeMirror(AppBadge badge, QObject *parent = nullptr);

    int totalUnread() const { return m_totalUnread; }
    void setTotalUnread(int total);
    bool badgesShown() const { return m_badgesShown; }
    void setBadgesShown(bool shown);

    void classBegin() override {}
    void componentComplete() override { m_listening = true; }

Q_SIGNALS:
    void totalUnreadChanged();
    void badgesShownChanged();

private:
    AppBadge m_badge;
    int m_totalUnread = 0;
    bool m_badgesShown = true;
    bool m_listening = false;
};

} // namespace ostrel
