#pragma once

#include "core/providers/provider_container.h"

#include <QObject>

namespace ostrel {

// The state behind the root view: once the start-up initialisation has
// succeeded it schedules the launch update check, at most once per run.
class OstrelAppState : public QObject
{
    Q_OBJECT

public:
    explicit OstrelAppState(ProviderContainer &container, QObject *parent = nullptr);

    bool updateCheckScheduled() const { return m_updateCheckScheduled; }

private:
    void onInitializationChanged();

    ProviderContainer &m_container;
    bool m_updateCheckScheduled = false;
};

} // namespace ostrel
