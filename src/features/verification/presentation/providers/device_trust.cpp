/*
 * Keeps the account's own device list in step with the server and runs the user's actions on it. A
 * refresh fetches the keys, then the server's device information, and only then builds the rows
 * from both, so the model is set once per refresh. Renaming and signing out send a request, report
 * through `message` and refresh again on success. The public methods filter their input and start
 * a coroutine; load(), rename(), signOut() and check() watch this object through a QPointer, as it
 * may be destroyed during a wait.
 */
#include "features/verification/presentation/providers/device_trust.h"

#include "core/providers/async_value.h"
#include "core/utils/secret_clipboard.h"
#include "features/verification/domain/device_display.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/secret_storage.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace ostrel {

namespace {

// Null stands for both cases, no client and no encryption, so callers need a single test.
std::shared_ptr<matrix::e2ee::ClientCrypto> cryptoOf(const std::shared_ptr<matrix::MatrixClient> &client)
{
    return client ? matrix::e2ee::ClientCrypto::of(*client) : nullptr;
}

matrix::ApiPath devicePath(const QString &deviceId)
{
    return matrix::ApiPath::clientV3().lit(u"devices").arg(deviceId);
}

// The stronger trust wins: a device that is both cross-signed and directly verified shows as
// CrossSigned. Blocked does not come from here; rebuild() gives it to refused keys.
OwnDeviceRow::Trust trustOf(const matrix::e2ee::CryptoMachine &machine, const matrix::e2ee::DeviceKeys &keys)
{
    const bool own = keys.deviceId == machine.deviceId();
    if (own ? machine.isOwnDeviceCrossSigned() : machine.isDeviceCrossSigned(keys))
        return OwnDeviceRow::Trust::CrossSigned;
    if (machine.isDeviceDirectlyVerified(keys.userId, keys.deviceId))
        return OwnDeviceRow::Trust::Verified;
    return OwnDeviceRow::Trust::Unverified;
}

// A device's keys and whether they failed their checks.
struct ListedKeys
{
    matrix::e2ee::DeviceKeys keys;
    bool refused = false;
};

// This device first (as the server last gave its keys), then the others
// in the device list's order, then those whose keys the list refused.
QList<ListedKeys> ownDeviceKeys(const matrix::e2ee::CryptoMachine &machine)
{
    using matrix::e2ee::DeviceKeys;
    // The published keys come first; the machine's own copy steps in when they give no verified
    // result. When neither does, this device gets no entry of its own at the head of the list.
    std::optional<DeviceKeys> own = DeviceKeys::verified(machine.ownPublishedKeys(), machine.userId(), machine.deviceId());
    if (!own)
        own = DeviceKeys::verified(machine.ownDeviceKeys(), machine.userId(), machine.deviceId());
    QList<ListedKeys> devices;
    if (own)
        devices.append({*own, false});
    const QList<DeviceKeys> refused = machine.refusedDevices(machine.userId());
    const auto isRefused = [&refused](const QString &deviceId) {
        return std::any_of(refused.begin(), refused.end(), [&](const DeviceKeys &keys) { return keys.deviceId == deviceId; });
    };
    // This device was handled above, and refused ones follow below with their flag, so both are
    // skipped here. With this device A, devices A, B, C and C refused, the result is A, B, C,
    // where only C is marked refused.
    for (const DeviceKeys &keys : machine.devices(machine.userId())) {
        if (keys.deviceId != machine.deviceId() && !isRefused(keys.deviceId))
            devices.append({keys, false});
    }
    for (const DeviceKeys &keys : refused)
        devices.append({keys, true});
    return devices;
}

} // namespace

// m_client is declared before m_auth and m_setup, so it is set when their initialisers read it.
// The parameter `client` has been moved from by then.
DeviceTrust::DeviceTrust(std::shared_ptr<matrix::MatrixClient> client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_auth(m_client ? m_client->userId() : QString(), m_client ? m_client->homeserver() : QUrl())
    , m_setup(m_client)
{
    if (!m_client)
        return;
    // Encryption may be installed after this object was made.
    connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this, [this](const matrix::SyncResponse &response) {
        // The server names the users whose devices changed; the own id among them means that this
        // list may be out of date. An empty list also asks for a refresh, so every processed sync
        // tries again until rows exist.
        const bool changed = response.deviceLists.value(QStringLiteral("changed")).toArray().contains(m_client->userId());
        if (changed || m_devices.rowCount() == 0)
            refresh();
    });
    refresh();
}

bool DeviceTrust::isAvailable() const
{
    return cryptoOf(m_client) != nullptr;
}

// The task is not awaited: a QCoro coroutine starts at once and runs on without its handle.
void DeviceTrust::refresh()
{
    if (isAvailable())
        load();
}

QCoro::Task<void> DeviceTrust::load()
{
    const QPointer<DeviceTrust> self(this);
    // A failed key fetch is logged but does not end the refresh: the rows are then built from the
    // keys the machine already holds.
    try {
        co_await matrix::trust::cross_signing::fetchOwnKeys(cryptoOf(m_client));
    } catch (const matrix::MatrixError &error) {
        if (self)
            m_log.warning(QStringLiteral("Failed to fetch the device keys: ") + error.message());
    }
    if (!self)
        co_return;
    QHash<QString, device_display::ServerDeviceInfo> info = co_await fetchDeviceInfo();
    if (!self)
        co_return;
    // Replaced as a whole, also by the empty map of a failed fetch. Names then fall back to those
    // in the device keys.
    m_deviceInfo = std::move(info);
    rebuild();
}

// Never fails: without an answer there is no device information.
QCoro::Task<QHash<QString, device_display::ServerDeviceInfo>> DeviceTrust::fetchDeviceInfo()
{
    QHash<QString, device_display::ServerDeviceInfo> info;
    try {
        matrix::HttpRequest request = matrix::HttpRequest::get(matrix::ApiPath::clientV3().lit(u"devices"));
        const matrix::HttpResponse answer = co_await m_client->transport().send(std::move(request));
        // Any status but 200 leaves the map empty, just as a failed request does.
        if (answer.status == 200)
            info = device_display::serverDevices(matrix::jsonAnswer(answer.body));
    } catch (const matrix::MatrixError &error) {
        m_log.warning(QStringLiteral("Failed to fetch device info: ") + error.message());
    }
    co_return info;
}

// Joins the machine's keys with m_deviceInfo by device id, without asking the server. The local
// shared pointer keeps the crypto object, and so the `machine` reference, alive until the rows are
// built.
void DeviceTrust::rebuild()
{
    const std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = cryptoOf(m_client);
    if (!crypto)
        return;
    const matrix::e2ee::CryptoMachine &machine = crypto->machine();
    QList<OwnDeviceRow> rows;
    for (const auto &[keys, refused] : ownDeviceKeys(machine)) {
        // A device that the server's list lacks gets a default-constructed entry here, hence the
        // fallback for the name.
        const device_display::ServerDeviceInfo info = m_deviceInfo.value(keys.deviceId);
        // The server's list has the name as it is now (a rename included).
        const QString name = info.displayName.isEmpty() ? keys.displayName : info.displayName;
        // A refusal decides alone: trustOf() is not asked about keys that failed their checks.
        const OwnDeviceRow::Trust trust = refused ? OwnDeviceRow::Trust::Blocked : trustOf(machine, keys);
        OwnDeviceRow row{keys.deviceId, name, keys.ed25519Key, keys.algorithms, trust,
                         keys.deviceId == machine.deviceId(), info.lastSeenTs, info.lastSeenIp};
        rows.append(row);
    }
    m_devices.setRows(std::move(rows));
}

void DeviceTrust::renameDevice(const QString &deviceId, const QString &currentName, const QString &newName)
{
    // Trimmed before the comparison, so "Phone " typed over "Phone" sends nothing. An empty or
    // unchanged name is ignored silently, while one with a problem is reported.
    const QString name = newName.trimmed();
    if (!isAvailable() || name.isEmpty() || name == currentName)
        return;
    if (const QString problem = device_display::nameProblem(name); !problem.isEmpty()) {
        Q_EMIT message(QStringLiteral("Failed to rename device: ") + problem);
        return;
    }
    rename(deviceId, name);
}

// Takes its strings by value: the coroutine runs on after renameDevice() has returned, when
// references to the caller's strings could dangle. signOut() and check() do the same.
QCoro::Task<void> DeviceTrust::rename(QString deviceId, QString name)
{
    const QPointer<DeviceTrust> self(this);
    // Doubles as the result: still empty after the request means success.
    QString failure;
    try {
        matrix::HttpRequest request = matrix::HttpRequest::put(devicePath(deviceId), {{QStringLiteral("display_name"), name}});
        co_await m_client->transport().sendJson(std::move(request));
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_log.warning(QStringLiteral("Failed to rename device ") + deviceId + QStringLiteral(": ") + failure);
        Q_EMIT message(QStringLiteral("Failed to rename device: ") + failure);
        co_return;
    }
    m_log.info(QStringLiteral("Renamed device ") + deviceId + QStringLiteral(" to \"") + name + QLatin1Char('"'));
    Q_EMIT message(QStringLiteral("Device renamed to \"") + name + QLatin1Char('"'));
    // The row is not edited in place; the new name arrives with the server's device list.
    refresh();
}

void DeviceTrust::signOutDevice(const QString &deviceId, const QString &name)
{
    // A request for this device's own id is dropped, so the list can only end other sessions.
    if (isAvailable() && !deviceId.isEmpty() && deviceId != m_client->deviceId())
        signOut(deviceId, name);
}

QCoro::Task<void> DeviceTrust::signOut(QString deviceId, QString name)
{
    const QPointer<DeviceTrust> self(this);
    bool cancelled = false;
    QString failure;
    try {
        // If the server asks for authentication, the question goes to the user through m_auth, so
        // this coroutine can wait as long as the user does.
        matrix::trust::AuthPrompt prompt = m_auth.prompt();
        co_await matrix::trust::sendWithAuth(m_client->transport(), QByteArrayLiteral("DELETE"), devicePath(deviceId),
                                             QJsonObject(), prompt);
    } catch (const matrix::MatrixError &error) {
        // Only a MatrixError can tell a cancel from a failure, so it is caught before the rest. A
        // cancel ends below without a message or a refresh.
        cancelled = error.isCancelled();
        failure = error.message();
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self || cancelled)
        co_return;
    if (!failure.isEmpty()) {
        m_log.warning(QStringLiteral("Failed to sign out device ") + deviceId + QStringLiteral(": ") + failure);
        Q_EMIT message(QStringLiteral("Failed to sign out session: ") + failure);
        co_return;
    }
    m_log.info(QStringLiteral("Successfully signed out device ") + deviceId);
    Q_EMIT message(QStringLiteral("Session \"") + name + QStringLiteral("\" signed out"));
    refresh();
}

void DeviceTrust::checkRecoveryKey(const QString &text)
{
    const QString trimmed = text.trimmed();
    // One check at a time: check() sets the flag before its first wait, so a second call meanwhile
    // is dropped.
    if (trimmed.isEmpty() || m_checkingKey)
        return;
    if (!isAvailable()) {
        Q_EMIT message(QStringLiteral("Encryption not available"));
        return;
    }
    check(trimmed);
}

QCoro::Task<void> DeviceTrust::check(QString text)
{
    const QPointer<DeviceTrust> self(this);
    m_checkingKey = true;
    Q_EMIT checkingKeyChanged();
    bool opened = false;
    try {
        co_await matrix::trust::secret_storage::unlock(m_client->transport(), m_client->userId(), std::move(text));
        // Reached only when unlock() did not throw; its outcome is all that is used here.
        opened = true;
    } catch (const matrix::MatrixError &error) {
        if (self)
            m_log.warning(QStringLiteral("Failed to unlock SSSS: ") + error.message());
    }
    if (!self)
        co_return;
    // Cleared before the signals go out, so a handler of recoveryKeyChecked can start the next
    // check.
    m_checkingKey = false;
    Q_EMIT checkingKeyChanged();
    if (!opened)
        Q_EMIT message(QStringLiteral("Invalid recovery key. Please try again."));
    Q_EMIT recoveryKeyChecked(opened);
}

void DeviceTrust::copySecret(const QString &text, const QString &confirmation)
{
    copySecretToClipboard(text);
    Q_EMIT message(confirmation);
}

} // namespace ostrel
