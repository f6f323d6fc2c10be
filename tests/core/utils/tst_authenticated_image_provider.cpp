#include "core/utils/authenticated_image_provider.h"
#include "core/utils/authenticated_media_loader.h"

#include "../../support/file_mode.h"
#include "../../support/http_stub.h"

#include <QCryptographicHash>
#include <QDir>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString token = QStringLiteral("secret-token");

// The body, or "error: " and the failure. QCoro's waitFor would hang on an
// exception instead of passing it on.
QByteArray fetch(AuthenticatedMediaLoader &loader, const QUrl &url)
{
    return QCoro::waitFor([](AuthenticatedMediaLoader &loader, QUrl url) -> QCoro::Task<QByteArray> {
        try {
            co_return co_await loader.download(url);
        } catch (const MediaLoadError &e) {
            co_return QByteArray("error: ") + e.what();
        }
    }(loader, url));
}

MediaCredentials credentialsFor(const QUrl &homeserver)
{
    return MediaCredentials{{MediaCredential{homeserver, token}}};
}

} // namespace

class AuthenticatedImageProviderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_homeserver = std::make_unique<HttpStub>();
        m_other = std::make_unique<HttpStub>();
        m_cacheDir = std::make_unique<QTemporaryDir>();
    }

    void sendsTheTokenOnlyToTheHomeserverOrigin_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("otherPort");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("same origin") << QStringLiteral("127.0.0.1") << false << QByteArray("Bearer " + token.toUtf8());
        QTest::newRow("other port") << QStringLiteral("127.0.0.1") << true << QByteArray();
        QTest::newRow("other host name") << QStringLiteral("localhost") << false << QByteArray();
    }

    void sendsTheTokenOnlyToTheHomeserverOrigin()
    {
        QFETCH(QString, host);
        QFETCH(bool, otherPort);
        QFETCH(QByteArray, expected);

        HttpStub &server = otherPort ? *m_other : *m_homeserver;
        server.route("/media", {200, "bytes", {}});
        AuthenticatedMediaLoader loader([this] { return credentialsFor(m_homeserver->url("/_matrix")); }, cache());

        QCOMPARE(fetch(loader, server.url("/media", host)), QByteArray("bytes"));
        QCOMPARE(server.authorizationOf("/media"), expected);
    }

    void keepsTheTokenOnlyWhileRedirectsStayOnTheOrigin()
    {
        m_homeserver->route("/same", {302, {}, "/target"});
        m_homeserver->route("/target", {200, "same", {}});
        m_homeserver->route("/away", {307, {}, m_other->url("/cdn").toEncoded()});
        m_other->route("/cdn", {200, "away", {}});
        m_homeserver->route("/bounce", {301, {}, m_other->url("/back").toEncoded()});
        m_other->route("/back", {302, {}, m_homeserver->url("/home").toEncoded()});
        m_homeserver->route("/home", {200, "home", {}});
        AuthenticatedMediaLoader loader([this] { return credentialsFor(m_homeserver->url("/")); }, cache());
        const QByteArray bearer = "Bearer " + token.toUtf8();

        QCOMPARE(fetch(loader, m_homeserver->url("/same")), QByteArray("same"));
        QCOMPARE(m_homeserver->authorizationOf("/same"), bearer);
        QCOMPARE(m_homeserver->authorizationOf("/target"), bearer);

        QCOMPARE(fetch(loader, m_homeserver->url("/away")), QByteArray("away"));
        QCOMPARE(m_homeserver->authorizationOf("/away"), bearer);
        QCOMPARE(m_other->authorizationOf("/cdn"), QByteArray());

        // Once dropped, the token stays away even when the chain comes back.
        QCOMPARE(fetch(loader, m_homeserver->url("/bounce")), QByteArray("home"));
        QCOMPARE(m_other->authorizationOf("/back"), QByteArray());
        QCOMPARE(m_homeserver->authorizationOf("/home"), QByteArray());
    }

    void failsOnErrorsAndRedirectLoops()
    {
        m_homeserver->route("/loop", {302, {}, "/loop"});
        AuthenticatedMediaLoader loader([] { return MediaCredentials{}; }, cache());

        QCOMPARE(fetch(loader, m_homeserver->url("/loop")), QByteArray("error: Too many redirects"));
        QCOMPARE(m_homeserver->hits(), 6);
        QVERIFY(fetch(loader, m_homeserver->url("/missing")).startsWith("error: "));
        QVERIFY(fetch(loader, QUrl(QStringLiteral("file:///etc/passwd"))).startsWith("error: Not an http(s) address"));
    }

    void servesRepeatedRequestsFromTheDiskCache()
    {
        m_homeserver->route("/avatar.png", {200, pngOf(QSize(64, 32)), {}});
        AuthenticatedImageProvider provider([] { return MediaCredentials{}; }, cacheFolder());
        const QUrl url = m_homeserver->url("/avatar.png");
        const QString id = QString::fromLatin1(QUrl::toPercentEncoding(url.toString()));

        QCOMPARE(imageFrom(provider, id, QSize(16, 16)).size(), QSize(32, 16));
        QCOMPARE(imageFrom(provider, id, QSize()).size(), QSize(64, 32));
        QCOMPARE(m_homeserver->hits(), 1);

        const QStringList files = QDir(cacheFolder()).entryList(QDir::Files);
        QCOMPARE(files, QStringList{QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex())});
        // Nobody else may see what the user looked at.
        QCOMPARE(fileMode(cacheFolder()), 0700);
        QCOMPARE(fileMode(QDir(cacheFolder()).filePath(files.value(0))), 0600);
    }

    void reportsFailuresWithoutCachingThem()
    {
        m_homeserver->route("/text", {200, "not an image", {}});
        AuthenticatedImageProvider provider([] { return MediaCredentials{}; }, cacheFolder());

        for (const QByteArray path : {"/missing", "/text"}) {
            const QString id = QString::fromLatin1(QUrl::toPercentEncoding(m_homeserver->url(path).toString()));
            std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize()));
            QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
            QVERIFY(finished.wait());
            QVERIFY2(!response->errorString().isEmpty(), path.constData());
        }
        QVERIFY(!cache().read(m_homeserver->url("/missing")));
    }

private:
    // Made by the cache itself, inside the temporary folder.
    QString cacheFolder() const { return m_cacheDir->filePath(QStringLiteral("images")); }
    MediaDiskCache cache() const { return MediaDiskCache(cacheFolder()); }

    static QImage imageFrom(AuthenticatedImageProvider &provider, const QString &id, const QSize &requestedSize)
    {
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, requestedSize));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        if (!finished.wait())
            return {};
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        return texture->image();
    }

    std::unique_ptr<HttpStub> m_homeserver;
    std::unique_ptr<HttpStub> m_other;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
};

QTEST_MAIN(AuthenticatedImageProviderTest)
#include "tst_authenticated_image_provider.moc"
