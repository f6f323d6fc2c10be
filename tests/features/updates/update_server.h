#pragma once

// The stand-in update server (update_server/update_server.py) on 127.0.0.1
// over TLS with a CA made at start, and a publisher key pair whose public
// half the configuration pins. Each test sets what the paths answer; another
// port of the same host answers the same.

#include "features/updates/data/update_config.h"
#include "support/json_line_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sodium.h>

namespace ostrel::testing {

class UpdateServer
{
public:
    UpdateServer()
    {
        if (sodium_init() < 0)
            qFatal("libsodium could not be initialised");
        m_publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        m_secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_publicKey.data()),
                            reinterpret_cast<unsigned char *>(m_secretKey.data()));
    }

    bool start()
    {
        const std::optional<QJsonObject> ready
            = m_process.start(QStringLiteral("tests/features/updates/update_server/update_server.py"), {m_dir.path()});
        if (!ready || !ready->value(QStringLiteral("ready")).toBool())
            return false;
        m_port = ready->value(QStringLiteral("port")).toInt();
        m_otherPort = ready->value(QStringLiteral("other_port")).toInt();
        m_authorities = QSslCertificate::fromPath(ready->value(QStringLiteral("ca")).toString());
        m_otherAuthorities = QSslCertificate::fromPath(ready->value(QStringLiteral("other_ca")).toString());
        return m_port > 0 && m_otherPort > 0 && !m_authorities.isEmpty();
    }

    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString url(const QString &path) const { return QStringLiteral("https://") + server() + path; }
    int port() const { return m_port; }
    // `path` on the host's other port, which is not the update server.
    QString otherPortUrl(const QString &path) const { return QStringLiteral("https://127.0.0.1:%1").arg(m_otherPort) + path; }
    const QList<QSslCertificate> &otherAuthorities() const { return m_otherAuthorities; }

    // Pins this server, its CA and the publisher key, with short time limits.
    UpdateConfig config() const
    {
        UpdateConfig config;
        config.server = server();
        config.publisherKey = m_publicKey;
        config.trustedAuthorities = m_authorities;
        config.manifestTimeout = std::chrono::seconds(5);
        config.downloadTimeout = std::chrono::seconds(5);
        return config;
    }

    // What GET `path` answers from now on (see the script for `answer`).
    bool serve(const QString &path, QJsonObject answer)
    {
        answer.insert(QStringLiteral("serve"), path);
        return m_process.command(QJsonDocument(answer).toJson(QJsonDocument::Compact)).value(QStringLiteral("ok")).toBool();
    }

    bool serveText(const QString &path, const QString &text, int status = 200)
    {
        return serve(path, {{QStringLiteral("text"), text}, {QStringLiteral("status"), status}});
    }

    bool serveManifest(const QJsonObject &manifest)
    {
        return serveText(QStringLiteral("/ostrel/manifest.json"), QString::fromUtf8(QJsonDocument(manifest).toJson()));
    }

    // `bytes` served at `path` as `answer` says (unless it names a file of
    // its own), with the publisher's signature of `bytes` at path + ".sig".
    bool servePackage(const QString &path, const QByteArray &bytes, QJsonObject answer = {})
    {
        if (!answer.contains(QStringLiteral("file")))
            answer.insert(QStringLiteral("file"), writeFile(bytes));
        return serve(path, answer) && serve(path + QStringLiteral(".sig"), {{QStringLiteral("file"), writeFile(sign(bytes))}});
    }

    QByteArray sign(const QByteArray &bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(bytes.constData()), quint64(bytes.size()),
                             reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
        return signature;
    }

    // A file in the server's folder holding `bytes`; its path.
    QString writeFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("body-%1").arg(++m_files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("could not write a body for the update server");
        return path;
    }

    // Lets answers paused by "pause_after" go on.
    bool release() { return m_process.command(R"({"release": true})").value(QStringLiteral("ok")).toBool(); }

    // How many GETs `path` has had, on the server's port or the other one.
    int hits(const QString &path, bool onOtherPort = false)
    {
        const QJsonObject command{{QStringLiteral("hits"), path}, {QStringLiteral("other_port"), onOtherPort}};
        return m_process.command(QJsonDocument(command).toJson(QJsonDocument::Compact)).value(QStringLiteral("hits")).toInt(-1);
    }

private:
    QTemporaryDir m_dir;
    JsonLineProcess m_process;
    int m_port = 0;
    int m_otherPort = 0;
    int m_files = 0;
    QList<QSslCertificate> m_authorities;
    QList<QSslCertificate> m_otherAuthorities;
    QByteArray m_publicKey;
    QByteArray m_secretKey;
};

} // namespace ostrel::testing
