#pragma once

#include "core/utils/logger.h"
#include "features/verification/domain/device_display.h"
#include "features/verification/presentation/providers/encryption_setup_flow.h"
#include "features/verification/presentation/providers/interactive_auth_prompter.h"
#include "features/verification/presentation/providers/own_device_list_model.h"
#include "matrix/client/matrix_client.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The device-trust actions of the current Matrix account for its screens:
// the own devices (their keys, trust and when each was last seen) with
// renaming and signing out another one, the recovery key check, and the
// encryption set-up. Each action ends in `message` (a snack bar's text),
// except those the user cancelled. Without a client, or without encryption,
// the list is empty and nothing is sent.
class DeviceTrust : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::OwnDeviceListModel *devices READ devices CONSTANT)
    // The authentication that signing out a device asks for.
    Q_PROPERTY(ostrel::InteractiveAuthPrompter *auth READ auth CONSTANT)
    Q_PROPERTY(ostrel::EncryptionSetupFlow *setup READ setup CONSTANT)
    Q_PROPERTY(bool checkingKey READ isCheckingKey NOTIFY checkingKeyChanged)

public:
    explicit DeviceTrust(std::shared_ptr<matrix::MatrixClient> client, QObject *parent = nullptr);

    bool isAvailable() const;
    OwnDeviceListModel *devices() { return &m_devices; }
    InteractiveAuthPrompter *auth() { return &m_auth; }
    EncryptionSetupFlow *setup() { return &m_setup; }
    bool isCheckingKey() const { return m_checkingKey; }

    // The device keys again from the server, and its device list.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void renameDevice(const QString &deviceId, const QString &currentName, const QString &newName);
    Q_INVOKABLE void signOutDevice(const QString &deviceId, const QString &name);
    // Whether `text` (a recovery key or passphrase) opens the account's
    // secret storage; nothing is stored or sent but the check's reads.
    Q_INVOKABLE void checkRecoveryKey(const QString &text);
    // Puts a secret on the clipboard at the user's request; it is taken off
    // again after a minute when it is still there.
    Q_INVOKABLE void copySecret(const QString &text, const QString &confirmation);

Q_SIGNALS:
    void message(const QString &text);
    void recoveryKeyChecked(bool opened);
    void checkingKeyChanged();

private:
    QCoro::Task<void> load();
    QCoro::Task<QHash<QString, device_display::ServerDeviceInfo>> fetchDeviceInfo();
    QCoro::Task<void> rename(QString deviceId, QString name);
    QCoro::Task<void> signOut(QString deviceId, QString name);
    QCoro::Task<void> check(QString text);
    void rebuild();

    std::shared_ptr<matrix::MatrixClient> m_client;
    OwnDeviceListModel m_devices;
    InteractiveAuthPrompter m_auth;
    EncryptionSetupFlow m_setup;
    QHash<QString, device_display::ServerDeviceInfo> m_deviceInfo;
    bool m_checkingKey = false;
    Logger m_log{QStringLiteral("DeviceListWidget")};
};

} // namespace ostrel
