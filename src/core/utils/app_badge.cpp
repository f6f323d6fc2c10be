#include "core/utils/app_badge.h"

#include <QCryptographicHash>
#include <QDBusMessage>

namespace ostrel {

AppBadge::AppBadge(QDBusConnection bus, QString desktopFile)
    : m_bus(std::move(bus))
    , m_appUri(QStringLiteral("application://") + desktopFile)
    , m_objectPath(QStringLiteral("/com/canonical/unity/launcherentry/")
                   + QString::fromLatin1(QCryptographicHash::hash(m_appUri.toUtf8(), QCryptographicHash::Md5).toHex()))
{
}

void AppBadge::setCount(qint64 count)
{
    QDBusMessage signal = QDBusMessage::createSignal(m_objectPath, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << m_appUri << QVariantMap{{QStringLiteral("count"), count}, {QStringLiteral("count-visible"), count > 0}};
    m_bus.send(signal);
}

UnreadBadgeMirror::UnreadBadgeMirror(QObject *parent) : UnreadBadgeMirror(AppBadge(), parent) {}

UnreadBadgeMirror::UnreadBadgeMirror(AppBadge badge, QObject *parent)
    : QObject(parent)
    , m_badge(std::move(badge))
{
}

void UnreadBadgeMirror::setTotalUnread(int total)
{
    if (m_totalUnread == total)
        return;
    m_totalUnread = total;
    Q_EMIT totalUnreadChanged();
    if (m_listening)
        m_badge.setCount(m_badgesShown ? total : 0);
}

void UnreadBadgeMirror::setBadgesShown(bool shown)
{
    if (m_badgesShown == shown)
        return;
    m_badgesShown = shown;
    Q_EMIT badgesShownChanged();
    if (m_listening && !shown)
        m_badge.setCount(0);
}

} // namespace ostrel
