#pragma once

#include "core/providers/provider_container.h"

#include <QObject>

namespace ostrel {

// The in-memory demo flag: off at every start, on after a sign-in with the
// demo credentials, off again after signing out. Never stored.
class DemoModeNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    using QObject::QObject;
    bool isEnabled() const { return m_enabled; }
    void enable() { set(true); }
    void disable() { set(false); }

Q_SIGNALS:
    void enabledChanged();

private:
    void set(bool enabled)
    {
        if (m_enabled == enabled)
            return;
        m_enabled = enabled;
        Q_EMIT enabledChanged();
    }

    bool m_enabled = false;
};

inline const Provider<DemoModeNotifier> isDemoModeProvider{"isDemoModeProvider", [](Ref &) { return makeValue<DemoModeNotifier>(); }};

} // namespace ostrel
