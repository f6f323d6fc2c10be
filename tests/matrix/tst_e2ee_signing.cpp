/*
 * Checks the signing side of end-to-end encryption from the bottom up: the canonical JSON bytes
 * that get signed, raw Ed25519 verification, signatures embedded in JSON objects, and the device
 * keys and upload bodies an account builds from them. The lower layers are held against published
 * vectors, so that the later round trips, where OwnAccount both signs and supplies the key, do not
 * merely agree with themselves. Nothing needs a server, and the tests share no changing state. A
 * data-driven slot takes its rows from the slot of the same name ending in _data.
 */
#include "matrix/e2ee/canonical_json.h"
#include "matrix/e2ee/device_keys.h"
#include "matrix/e2ee/json_signing.h"
#include "matrix/e2ee/own_account.h"
#include "matrix/crypto/key_checks.h"
#include "matrix/errors/matrix_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;

namespace {

const QString alice = QStringLiteral("@alice:hs");

// Text that does not parse gives an empty object, not an error, so a typo in a row shows up as a
// mismatch against "{}".
QJsonObject parsed(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// JSON written with single quotes, to spare the escaping of double ones.
QByteArray json(const char *singleQuoted)
{
    // Every single quote is replaced, escaped ones too: \' in the text becomes \", an escaped
    // double quote inside a JSON string. The text can therefore hold no apostrophe.
    return QByteArray(singleQuoted).replace('\'', '"');
}

// The name a device's signature is filed under within its user's entry: "DEV" gives "ed25519:DEV".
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
        // The Matrix protocol's published examples first.
        QTest::newRow("empty") << json("{}") << json("{}");
        QTest::newRow("plain") << json("{'one': 1, 'two': 'Two'}") << json("{'one':1,'two':'Two'}");
        QTest::newRow("sorted") << json("{'b': '2', 'a': '1'}") << json("{'a':'1','b':'2'}");
        // Sorting applies at each depth, also to objects inside an array, while the array keeps
        // its own order: "address" moves before "medium", but the email entry stays ahead of the
        // msisdn one.
        QTest::newRow("nested")
            << json("{'auth': {'success': true, 'mxid': '@john.doe:example.com', 'profile': {'display_name': 'John Doe',"
                    " 'three_pids': [{'medium': 'email', 'address': 'john.doe@example.org'},"
                    " {'medium': 'msisdn', 'address': '123456789'}]}}}")
            << json("{'auth':{'mxid':'@john.doe:example.com','profile':{'display_name':'John Doe',"
                    "'three_pids':[{'address':'john.doe@example.org','medium':'email'},"
                    "{'address':'123456789','medium':'msisdn'}]},'success':true}}");
        QTest::newRow("unicode text") << json("{'a': '日本語'}") << json("{'a':'日本語'}");
        // U+65E5 comes before U+672C, so the two members change places.
        QTest::newRow("unicode keys") << json("{'本': 2, '日': 1}") << json("{'日':1,'本':2}");
        // The parser turns the escape into the character itself, and the output writes that as
        // plain UTF-8.
        QTest::newRow("escaped letter") << json("{'a': '\\u65E5'}") << json("{'a':'日'}");
        QTest::newRow("null") << json("{'a': null}") << json("{'a':null}");
        // Numbers have one spelling: zero loses its sign and 1e10 is written out without an
        // exponent.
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
        // The qualification is needed: inside the class, the plain name would find this slot
        // instead of the function under test.
        QCOMPARE(e2ee::canonicalJson(parsed(input)), canonical);
    }

    void canonicalJsonRefusesWhatSignedJsonCannotHold()
    {
        // The first input has a fraction. The second is 2^53, one above the largest integer
        // canonical JSON allows (2^53 - 1), and sits in an array to show that the check reaches
        // nested values.
        for (const QByteArray &input : {json("{'a': 1.5}"), json("{'a': [9007199254740992]}")}) {
            try {
                e2ee::canonicalJson(parsed(input));
                // Reached only if nothing was thrown; the message names the input that was wrongly
                // accepted.
                QFAIL(input.constData());
            } catch (const MatrixError &error) {
                QCOMPARE(error.layer(), ErrorLayer::Parse);
            }
        }
    }

    // RFC 8032, section 7.1, tests 1 to 3: independent of our own signing.
    void ed25519KnownAnswers_data()
    {
        // All three columns are hex text that the test decodes, so the message "72" is the single
        // byte 0x72.
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("empty message") << QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a") << QByteArray()
                                       << QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
        QTest::newRow("one byte") << QByteArray("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c") << QByteArray("72")
                                  << QByteArray("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
        QTest::newRow("two bytes") << QByteArray("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025") << QByteArray("af82")
                                   << QByteArray("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
    }

    void ed25519KnownAnswers()
    {
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        // Key and signature are passed as unpadded base64 text, the message as raw bytes. A
        // 32-byte key is 64 hex digits in the table and 43 base64 characters here.
        const auto base64 = [](const QByteArray &hex) { return QString::fromLatin1(QByteArray::fromHex(hex).toBase64(QByteArray::OmitTrailingEquals)); };
        const QByteArray bytes = QByteArray::fromHex(message);
        QVERIFY(crypto::verifyEd25519(base64(publicKey), bytes, base64(signature)));
        // One byte more must break the signature; without this, a check that accepts everything
        // would pass.
        QVERIFY(!crypto::verifyEd25519(base64(publicKey), bytes + 'x', base64(signature)));
    }

    // The Matrix protocol's published signed-JSON examples: key "ed25519:1" of
    // "domain" signing {} and {"one": 1, "two": "Two"}.
    void publishedSignedJsonExamplesVerify()
    {
        const QString publicKey = QStringLiteral("XGX0JRS2Af3be3knz2fBiRbApjm2Dh61gXDJA8kcJNI");
        const QString keyId = QStringLiteral("ed25519:1");
        const QString domain = QStringLiteral("domain");
        const QJsonObject empty = parsed(json("{'signatures': {'domain': {'ed25519:1': "
                                              "'K8280/U9SSy9IVtjBuVeLr+HpOB4BQFWbg+UZaADMtTdGYI7Geitb76LTrr5QV/7Xg4ahLwYGYZzuHGZKM5ZAQ'}}}"));
        const QJsonObject minimal = parsed(json("{'one': 1, 'two': 'Two', 'signatures': {'domain': {'ed25519:1': "
                                                "'KqmLSbO39/Bzb0QIYE82zqLwsA+PDzYIpIRA2sRQ4sL53+sN6/fpNSoqE7BP7vBZhG6kYdD13EIMJpvhJI+6Bw'}}}"));
        QVERIFY(hasValidSignature(empty, domain, keyId, publicKey));
        QVERIFY(hasValidSignature(minimal, domain, keyId, publicKey));

        // A member added under "unsigned" after signing leaves the signature valid, because it is
        // not part of the signed bytes.
        QJsonObject withUnsigned = minimal;
        withUnsigned.insert(QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age_ts"), 1}});
        QVERIFY(hasValidSignature(withUnsigned, domain, keyId, publicKey));
        // Only the case of one letter in a value differs from what was signed.
        QJsonObject changed = minimal;
        changed.insert(QStringLiteral("two"), QStringLiteral("two"));
        QVERIFY(!hasValidSignature(changed, domain, keyId, publicKey));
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
        // Here the input of sign() already carries "signatures" and "unsigned". Signer and
        // verifier must both leave them out, or the two would work on different bytes.
        QVERIFY(hasValidSignature(account.sign(withUnsigned), alice, keyId, account.ed25519Key()));

        QJsonObject tampered = signedObject;
        tampered.insert(QStringLiteral("n"), 4);
        QVERIFY(!hasValidSignature(tampered, alice, keyId, account.ed25519Key()));
        // This signature and key are genuine, but nothing is filed under the other user, nor, in
        // the next check, under the other key ID.
        QVERIFY(!hasValidSignature(signedObject, QStringLiteral("@bob:hs"), keyId, account.ed25519Key()));
        QVERIFY(!hasValidSignature(signedObject, alice, ed25519Id(QStringLiteral("OTHER")), account.ed25519Key()));
        // Same user and device ID, but an account of its own with another key pair, so only the
        // key can make the check fail.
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
        // In this row and the next the JSON is untouched and its signature holds; what must be
        // noticed is that it speaks for another user or device than the one asked about.
        QTest::newRow("other user") << QStringLiteral("@mallory:hs") << QStringLiteral("DEV") << QString() << false;
        QTest::newRow("other device") << alice << QStringLiteral("EVIL") << QString() << false;
        QTest::newRow("swapped key") << alice << QStringLiteral("DEV") << QStringLiteral("keys") << false;
        QTest::newRow("unsigned") << alice << QStringLiteral("DEV") << QStringLiteral("signatures") << false;
        // The display name sits under "unsigned", so it can be added later without harming the
        // signature, which also means the signature does not vouch for it.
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
            // The replacement is a well-formed key from another account, so the refusal has to
            // come from the signature and not from a malformed key.
            keys.insert(QStringLiteral("curve25519:DEV"), OwnAccount(alice, QStringLiteral("X")).curve25519Key());
            json.insert(tamperedMember, keys);
        } else if (tamperedMember == QStringLiteral("signatures")) {
            json.remove(tamperedMember);
        } else if (!tamperedMember.isEmpty()) {
            json.insert(tamperedMember, QJsonObject{{QStringLiteral("device_display_name"), QStringLiteral("Laptop")}});
        }

        const std::optional<DeviceKeys> device = DeviceKeys::verified(json, userId, deviceId);
        // On a mismatch QCOMPARE leaves the slot, so inside the branch below the optional is known
        // to hold a value.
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
        // The first argument is the number of one-time keys the server still has, the second asks
        // for a fallback key as well.
        const std::optional<QJsonObject> first = account.uploadBody(0, true);
        QVERIFY(first);
        QVERIFY(DeviceKeys::verified(first->value(QStringLiteral("device_keys")).toObject(), alice, QStringLiteral("DEV")));

        const QJsonObject oneTimeKeys = first->value(QStringLiteral("one_time_keys")).toObject();
        QCOMPARE(oneTimeKeys.size(), 25); // half of the 50 the account can keep
        // Each one-time key is an object with its own signature, apart from the one over the
        // device keys.
        for (auto it = oneTimeKeys.begin(); it != oneTimeKeys.end(); ++it) {
            QVERIFY(it.key().startsWith(QStringLiteral("signed_curve25519:")));
            QVERIFY(hasValidSignature(it.value().toObject(), alice, keyId, account.ed25519Key()));
        }
        const QJsonObject fallbackKeys = first->value(QStringLiteral("fallback_keys")).toObject();
        QCOMPARE(fallbackKeys.size(), 1);
        // The key's ID is not known beforehand, so the first entry is taken; the size check above
        // makes sure there is one.
        const QJsonObject fallback = fallbackKeys.begin().value().toObject();
        QCOMPARE(fallback.value(QStringLiteral("fallback")), QJsonValue(true));
        QVERIFY(hasValidSignature(fallback, alice, keyId, account.ed25519Key()));

        // Until the server took them, the same keys are offered again.
        QCOMPARE(account.uploadBody(0, true), first);
        // From here on the keys offered so far count as published. The server then has 25, the
        // target, so there is nothing to send; with no count given, no top-up is made either.
        account.markUploaded();
        QCOMPARE(account.uploadBody(25, false), std::nullopt);
        QCOMPARE(account.uploadBody(std::nullopt, false), std::nullopt);

        // 20 left of 25 asks for 5 more, and neither the device keys nor the fallback key is
        // repeated.
        const std::optional<QJsonObject> topUp = account.uploadBody(20, false);
        QVERIFY(topUp);
        QCOMPARE(topUp->keys(), QStringList{QStringLiteral("one_time_keys")});
        QCOMPARE(topUp->value(QStringLiteral("one_time_keys")).toObject().size(), 5);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(E2eeSigningTest)
#include "tst_e2ee_signing.moc"
