#pragma once

#include "core/providers/provider_container.h"

#include <QObject>

namespace ostrel {

// The interactive device verification in progress, if any. The root view
// overlays the verification dialog while the status is not idle.
class VerificationNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum class Status { Idle };
    Q_ENUM(Status)

    using QObject::QObject;
    Status status() const { return Status::Idle; }

Q_SIGNALS:
    void statusChanged();
};

inline const Provider<VerificationNotifier> verificationProvider{"verificationProvider", [](Ref &) { return makeValue<VerificationNotifier>(); }};

} // namespace ostrel
