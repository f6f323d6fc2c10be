#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace ostrel {

// Where the self-update stands. The check itself asks the update repository;
// until that exists, a check finds nothing newer.
class UpdateNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum class Status { Idle, Checking, Available, Downloading, Downloaded, Error };
    Q_ENUM(Status)

    // `checksEnabled` answers, once the stored settings are loaded, whether the
    // user allows update checks.
    explicit UpdateNotifier(std::function<QCoro::Task<bool>()> checksEnabled, QObject *parent = nullptr);

    Status status() const { return m_status; }

    // Never throws; logs "Update check disabled in settings" when checks are off.
    QCoro::Task<> checkForUpdate();
    // Checks now, whatever the setting says; its result shows in the banner.
    Q_INVOKABLE void forceCheck();

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(Status status);

    std::function<QCoro::Task<bool>()> m_checksEnabled;
    Status m_status = Status::Idle;
    Logger m_log{QStringLiteral("UpdateProvider")};
};

QCoro::Task<bool> updateChecksEnabled(ProviderContainer &container);

inline const Provider<UpdateNotifier> updateProvider{"updateProvider", [](Ref &ref) {
    auto *container = &ref.container();
    return makeValue<UpdateNotifier>([container] { return updateChecksEnabled(*container); });
}};

} // namespace ostrel
