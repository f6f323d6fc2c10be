#pragma once

#include "core/providers/provider_container.h"

#include <QObject>

namespace ostrel {

// Content shared into the program from outside, waiting to be sent to a room.
// The root view overlays the share screen while content is pending.
class ShareNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY contentChanged)

public:
    using QObject::QObject;
    bool hasContent() const { return false; }

Q_SIGNALS:
    void contentChanged();
};

inline const Provider<ShareNotifier> shareProvider{"shareProvider", [](Ref &) { return makeValue<ShareNotifier>(); }};

} // namespace ostrel
