#include "features/updates/presentation/providers/update_provider.h"

#include "features/settings/presentation/providers/settings_provider.h"

#include <QPointer>

namespace ostrel {

UpdateNotifier::UpdateNotifier(std::function<QCoro::Task<bool>()> checksEnabled, QObject *parent)
    : QObject(parent)
    , m_checksEnabled(std::move(checksEnabled))
{
}

QCoro::Task<> UpdateNotifier::checkForUpdate()
{
    QPointer<UpdateNotifier> self(this);
    const bool enabled = co_await m_checksEnabled();
    if (!self)
        co_return;
    if (!enabled) {
        m_log.info(QStringLiteral("Update check disabled in settings"));
        co_return;
    }
    forceCheck();
}

void UpdateNotifier::forceCheck()
{
    setStatus(Status::Checking);
    // No update server is configured yet: nothing newer is ever found.
    setStatus(Status::Idle);
}

void UpdateNotifier::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QCoro::Task<bool> updateChecksEnabled(ProviderContainer &container)
{
    // The user's choice is known only once the stored settings are read.
    const auto settings = container.read(settingsProvider);
    co_await settings->whenLoaded();
    co_return settings->value().checkForUpdates;
}

} // namespace ostrel
