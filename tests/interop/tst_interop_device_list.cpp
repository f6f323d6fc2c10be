// The own device list against the reference client signed in as the same
// user: both sessions are listed, the reference's is renamed and then
// signed out with the password, after which its token is refused.

#include "features/verification/presentation/providers/device_trust.h"
#include "interop/reference_client.h"
#include "matrix/trust_test_support.h"

#include <QAbstractItemModel>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::interop::test;
using namespace ostrel::matrix::test;

namespace {

constexpr int serverWait = 30000;

const OwnDeviceRow *rowOf(const OwnDeviceListModel &devices, const QString &deviceId)
{
    for (const OwnDeviceRow &row : devices.rows()) {
        if (row.deviceId == deviceId)
            return &row;
    }
    return nullptr;
}

// The server writes a session's last activity some seconds after it (in
// batches): the list is read again until it shows.
bool lastSeenShown(DeviceTrust &trust, const QString &deviceId)
{
    const QDeadlineTimer deadline(serverWait);
    while (!deadline.hasExpired()) {
        const OwnDeviceRow *row = rowOf(*trust.devices(), deviceId);
        if (row && row->lastSeenTs)
            return true;
        QSignalSpy read(trust.devices(), &QAbstractItemModel::modelReset);
        trust.refresh();
        read.wait(serverWait);
    }
    return false;
}

} // namespace

class InteropDeviceListTest : public QObject
{
    Q_OBJECT

    TrustDevices m_devices;

private Q_SLOTS:
    void initTestCase() { SKIP_WITHOUT_HOMESERVER(); }
    void cleanupTestCase() { m_devices.forget(); }

    void theReferenceSessionIsRenamedAndSignedOut()
    {
        const TestUser user = registerUser(QStringLiteral("devlist"));
        std::unique_ptr<TrustDevice> ours = m_devices.open(QStringLiteral("interop-device-list.sqlite"), user);
        const std::shared_ptr<matrix::MatrixClient> client(ours->client.get(), [](matrix::MatrixClient *) {});
        DeviceTrust trust(client);
        QSignalSpy messages(&trust, &DeviceTrust::message);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(*trust.devices(), ours->client->deviceId()), serverWait);
        QVERIFY(rowOf(*trust.devices(), ours->client->deviceId())->isCurrent);

        // The list was read before the other session existed: the server
        // tells of the new session in a sync, and the list follows.
        ReferenceClient reference(QStringLiteral("devlist-reference"));
        const QString referenceDevice = run(reference, QStringLiteral("login"),
                                            {{QStringLiteral("homeserver"), testHomeserver().toString()},
                                             {QStringLiteral("user"), user.localpart},
                                             {QStringLiteral("password"), user.password}})
                                            .value(QStringLiteral("deviceId"))
                                            .toString();
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(*trust.devices(), referenceDevice), serverWait);
        QVERIFY(lastSeenShown(trust, referenceDevice));

        trust.renameDevice(referenceDevice, QString(), QStringLiteral("Reference session"));
        QVERIFY(messages.wait(serverWait));
        QCOMPARE(messages.takeFirst().first().toString(), QStringLiteral("Device renamed to \"Reference session\""));
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*trust.devices(), referenceDevice)->name(), QStringLiteral("Reference session"),
                                  serverWait);

        trust.signOutDevice(referenceDevice, QStringLiteral("Reference session"));
        QTRY_COMPARE_WITH_TIMEOUT(trust.auth()->stage(), QStringLiteral("password"), serverWait);
        trust.auth()->submitPassword(user.password);
        QVERIFY(messages.wait(serverWait));
        QCOMPARE(messages.takeFirst().first().toString(), QStringLiteral("Session \"Reference session\" signed out"));
        QTRY_VERIFY_WITH_TIMEOUT(!rowOf(*trust.devices(), referenceDevice), serverWait);

        QString refused;
        try {
            run(reference, QStringLiteral("createRoom"));
        } catch (const ReferenceClientError &error) {
            refused = QString::fromUtf8(error.what());
        }
        QVERIFY2(refused.contains(QStringLiteral("M_UNKNOWN_TOKEN")), qPrintable(refused));
    }
};

QTEST_GUILESS_MAIN(InteropDeviceListTest)
#include "tst_interop_device_list.moc"
