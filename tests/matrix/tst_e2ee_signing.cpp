#include "matrix/e2ee/canonical_json.h"
#include "matrix/e2ee/device_keys.h"
#include "matrix/e2ee/json_signing.h"
#include "matrix/e2ee/own_account.h"
#include "matrix/errors/matrix_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;

namespace {

const QString alice = QStringLiteral("@alice:hs");

QJsonObject parsed(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// JSON written with single quotes, to spare the escaping of double ones.
QByteArray json(const char *singleQuoted)
{
    return QByteArray(singleQuoted).replace('\'', '"');
}

QString ed25519Id(const QString &deviceId)
{
    return QStringLiteral("ed25519:") + deviceId;
}

} // namespace

class E2eeSigningTest : public QObject
{
    Q_OBJECT

private slots:
    void canonicalJson_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("canonical");
        QTest::newRow("empty") << json("{}") << json("{}");
        QTest::newRow("plain") << json("{'one': 1, 'two': 'Two'}") << json("{'one':1,'two':'Two'}");
        QTest::newRow("sorted") << json("{'b': '2', 'a': '1'}") << json("{'a':'1','b':'2'}");
        QTest::newRow("nested")
            << json("{'auth': {'success': true, 'mxid': '@john.doe:example.com', 'profile': {'display_name': 'John Doe',"
                    " 'three_pids': [{'medium': 'email', 'address': 'john.doe@example.org'},"
                    " {'medium': 'msisdn', 'address': '123456789'}]}}}")
            << json("{'auth':{'mxid':'@john.doe:example.com','profile':{'display_name':'John Doe',"
                    "'three_pids':[{'address':'john.doe@example.org','medium':'email'},"
                    "{'address':'123456789','medium':'msisdn'}]},'success':true}}");
        QTest::newRow("unicode text") << json("{'a': '日本語'}") << json("{'a':'日本語'}");
        QTest::newRow("unicode keys") << json("{'本': 2, '日': 1}") << json("{'日':1,'本':2}");
        QTest::newRow("escaped letter") << json("{'a': '\\u65E5'}") << json("{'a':'日'}");
        QTest::newRow("null") << json("{'a': null}") << json("{'a':null}");
        QTest::newRow("numbers") << json("{'a': -0, 'b': 1e10}") << json("{'a':0,'b':10000000000}");
        QTest::newRow("escapes") << json("{'a': '\\u0001\\u001F\\n\\t\\'\\\\/é'}")
                                 << json("{'a':'\\u0001\\u001f\\n\\t\\'\\\\/é'}");
        // U+FB01 sorts before U+1F600 by code point, after it in UTF-16.
        QTest::newRow("astral key") << json("{'😀': 1, 'ﬁ': 2}") << json("{'ﬁ':2,'😀':1}");
    }

    void canonicalJson()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, canonical);
        QCOMPARE(e2ee::canonicalJson(parsed(input)), canonical);
    }

    void canonicalJsonRefusesWhatSignedJsonCannotHold()
    {
        for (const QByteArray &input : {json("{'a': 1.5}"), json("{'a': [9007199254740992]}")}) {
            try {
                e2ee::canonicalJson(parsed(input));
                QFAIL(input.constData());
            } catch (const MatrixError &error) {
                QCOMPARE(error.layer(), ErrorLayer::Parse);
            }
        }
    }

    void signaturesCoverAllButSignaturesAndUnsigned()
    {
        const OwnAccount account(alice, QStringLiteral("DEV"));
        const QJsonObject object{{QStringLiteral("key"), QStringLiteral("value")}, {QStringLiteral("n"), 3}};
        const QJsonObject signedObject = account.sign(object);
        const QString keyId = ed25519Id(QStringLiteral("DEV"));
        QVERIFY(hasValidSignature(signedObject, alice, keyId, account.ed25519Key()));

        QJsonObject withUnsigned = signedObject;
        withUnsigned.insert(QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age"), 5}});
        QVERIFY(hasValidSignature(withUnsigned, alice, keyId, account.ed25519Key()));
        QVERIFY(hasValidSignature(account.sign(withUnsigned), alice, keyId, account.ed25519Key()));

        QJsonObject tampered = signedObject;
        tampered.insert(QStringLiteral("n"), 4);
        QVERIFY(!hasValidSignature(tampered, alice, keyId, account.ed25519Key()));
        QVERIFY(!hasValidSignature(signedObject, QStringLiteral("@bob:hs"), keyId, account.ed25519Key()));
        QVERIFY(!hasValidSignature(signedObject, alice, ed25519Id(QStringLiteral("OTHER")), account.ed25519Key()));
        const OwnAccount other(alice, QStringLiteral("DEV"));
        QVERIFY(!hasValidSignature(signedObject, alice, keyId, other.ed25519Key()));
    }

    void deviceKeysAreCheckedAgainstTheirOwnSignature_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("tamperedMember"); // empty: untouched
        QTest::addColumn<bool>("accepted");
        QTest::newRow("genuine") << alice << QStringLiteral("DEV") << QString() << true;
        QTest::newRow("other user") << QStringLiteral("@mallory:hs") << QStringLiteral("DEV") << QString() << false;
        QTest::newRow("other device") << alice << QStringLiteral("EVIL") << QString() << false;
        QTest::newRow("swapped key") << alice << QStringLiteral("DEV") << QStringLiteral("keys") << false;
        QTest::newRow("unsigned") << alice << QStringLiteral("DEV") << QStringLiteral("signatures") << false;
        QTest::newRow("display name") << alice << QStringLiteral("DEV") << QStringLiteral("unsigned") << true;
    }

    void deviceKeysAreCheckedAgainstTheirOwnSignature()
    {
        QFETCH(QString, userId);
        QFETCH(QString, deviceId);
        QFETCH(QString, tamperedMember);
        QFETCH(bool, accepted);
        const OwnAccount account(alice, QStringLiteral("DEV"));
        QJsonObject json = account.deviceKeys();
        if (tamperedMember == QStringLiteral("keys")) {
            QJsonObject keys = json.value(tamperedMember).toObject();
            keys.insert(QStringLiteral("curve25519:DEV"), OwnAccount(alice, QStringLiteral("X")).curve25519Key());
            json.insert(tamperedMember, keys);
        } else if (tamperedMember == QStringLiteral("signatures")) {
            json.remove(tamperedMember);
        } else if (!tamperedMember.isEmpty()) {
            json.insert(tamperedMember, QJsonObject{{QStringLiteral("device_display_name"), QStringLiteral("Laptop")}});
        }

        const std::optional<DeviceKeys> device = DeviceKeys::verified(json, userId, deviceId);
        QCOMPARE(device.has_value(), accepted);
        if (accepted) {
            QCOMPARE(device->curve25519Key, account.curve25519Key());
            QCOMPARE(device->ed25519Key, account.ed25519Key());
            QCOMPARE(device->displayName, tamperedMember.isEmpty() ? QString() : QStringLiteral("Laptop"));
            QCOMPARE(device->algorithms,
                     QStringList({QStringLiteral("m.olm.v1.curve25519-aes-sha2"), QStringLiteral("m.megolm.v1.aes-sha2")}));
        }
    }

    void uploadBodyPublishesSignedKeysAndTopsUpOneTimeKeys()
    {
        OwnAccount account(alice, QStringLiteral("DEV"));
        const QString keyId = ed25519Id(QStringLiteral("DEV"));
        const std::optional<QJsonObject> first = account.uploadBody(0, true);
        QVERIFY(first);
        QVERIFY(DeviceKeys::verified(first->value(QStringLiteral("device_keys")).toObject(), alice, QStringLiteral("DEV")));

        const QJsonObject oneTimeKeys = first->value(QStringLiteral("one_time_keys")).toObject();
        QCOMPARE(oneTimeKeys.size(), 25); // half of the 50 the account can keep
        for (auto it = oneTimeKeys.begin(); it != oneTimeKeys.end(); ++it) {
            QVERIFY(it.key().startsWith(QStringLiteral("signed_curve25519:")));
            QVERIFY(hasValidSignature(it.value().toObject(), alice, keyId, account.ed25519Key()));
        }
        const QJsonObject fallbackKeys = first->value(QStringLiteral("fallback_keys")).toObject();
        QCOMPARE(fallbackKeys.size(), 1);
        const QJsonObject fallback = fallbackKeys.begin().value().toObject();
        QCOMPARE(fallback.value(QStringLiteral("fallback")), QJsonValue(true));
        QVERIFY(hasValidSignature(fallback, alice, keyId, account.ed25519Key()));

        // Until the server took them, the same keys are offered again.
        QCOMPARE(account.uploadBody(0, true), first);
        account.markUploaded();
        QCOMPARE(account.uploadBody(25, false), std::nullopt);
        QCOMPARE(account.uploadBody(std::nullopt, false), std::nullopt);

        const std::optional<QJsonObject> topUp = account.uploadBody(20, false);
        QVERIFY(topUp);
        QCOMPARE(topUp->keys(), QStringList{QStringLiteral("one_time_keys")});
        QCOMPARE(topUp->value(QStringLiteral("one_time_keys")).toObject().size(), 5);
    }
};

QTEST_GUILESS_MAIN(E2eeSigningTest)
#include "tst_e2ee_signing.moc"
