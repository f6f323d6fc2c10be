#include "features/profile/presentation/providers/user_profile_notifier.h"

#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/client/matrix_client.h"

namespace ostrel {

UserProfileNotifier::UserProfileNotifier(QObject *parent) : QObject(parent) {}

UserProfileNotifier::UserProfileNotifier(ProviderContainer &container, QObject *parent) : QObject(parent)
{
    attach(&container);
}

void UserProfileNotifier::componentComplete()
{
    attach(providerContainerOf(this));
}

void UserProfileNotifier::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    connect(m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider, const QString &key) {
        const bool mine = key.isEmpty() || key == m_userId;
        if (provider == &activeMatrixClientProvider || ((provider == &userProfileProvider || provider == &presenceProvider) && mine))
            m_reloadLater.request();
    });
    reload();
}

void UserProfileNotifier::setUserId(const QString &userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    Q_EMIT userIdChanged();
    if (m_container)
        reload();
}

// Provider values are dropped inside the emission that announces it; the
// new ones are read once it has ended.
void UserProfileNotifier::reload()
{
    if (m_profile)
        disconnect(m_profile.get(), nullptr, this, nullptr);
    if (m_presence)
        disconnect(m_presence.get(), nullptr, this, nullptr);
    m_profile = m_userId.isEmpty() ? nullptr : m_container->read(userProfileProvider, m_userId);
    m_presence = m_userId.isEmpty() ? nullptr : m_container->read(presenceProvider, m_userId);
    m_client = m_container->read(activeMatrixClientProvider);
    if (m_profile)
        connect(m_profile.get(), &AsyncState::changed, this, &UserProfileNotifier::changed);
    if (m_presence)
        connect(m_presence.get(), &PresenceState::changed, this, &UserProfileNotifier::changed);
    Q_EMIT changed();
}

UserProfileState UserProfileNotifier::state() const
{
    return m_profile && m_profile->value() ? *m_profile->value() : UserProfileState{.userId = m_userId};
}

QString UserProfileNotifier::name() const
{
    return state().displayName.value_or(m_userId);
}

// The trust as it stands when the profile opens: a verification may have
// ended since the kept profile was fetched.
bool UserProfileNotifier::verified() const
{
    return m_client ? m_client->isUserVerified(m_userId) : state().isVerified;
}

QString UserProfileNotifier::statusMessage() const
{
    // Line breaks and tabs of a status would scatter its two lines.
    return m_presence ? m_presence->statusLine() : QString();
}

} // namespace ostrel
