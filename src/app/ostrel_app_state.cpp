#include "app/ostrel_app_state.h"

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/updates/presentation/providers/update_provider.h"

#include <QTimer>

namespace ostrel {

OstrelAppState::OstrelAppState(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
    // The stored theme settings apply as soon as they are read.
    m_container.read(settingsProvider);
    const auto initialization = m_container.read(appInitializationProvider);
    connect(initialization.get(), &AsyncState::changed, this, &OstrelAppState::onInitializationChanged);
    onInitializationChanged();
}

void OstrelAppState::onInitializationChanged()
{
    if (m_updateCheckScheduled || !m_container.read(appInitializationProvider)->hasData())
        return;
    m_updateCheckScheduled = true;
    // After the current turn of the event loop, never inside a view update.
    QTimer::singleShot(0, this, [this] { m_container.read(updateProvider)->checkForUpdate(); });
}

} // namespace ostrel
