#include "matrix/e2ee/pickle_key_store.h"

#include "matrix/e2ee/base64.h"
#include "matrix/errors/matrix_error.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <sodium.h>

#include <memory>
#include <optional>

namespace ostrel::matrix::e2ee {

namespace {

// The service under which the access tokens are kept too.
const QString service = QStringLiteral("Ostrel");

struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
using JobPointer = std::unique_ptr<JobType, JobDeleter>;

template <typename JobType>
JobPointer<JobType> keychainJob(const QString &clientName)
{
    JobPointer<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setKey(PickleKeyStore::keyFor(clientName));
    return job;
}

// Runs the job; false when the entry is missing.
QCoro::Task<bool> finished(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return false;
    if (job->error() != QKeychain::NoError)
        throw MatrixError::storage(QStringLiteral("secret store: %1").arg(job->errorString()));
    co_return true;
}

QByteArray randomKey()
{
    if (sodium_init() < 0)
        throw MatrixError::storage(QStringLiteral("libsodium cannot start"));
    QByteArray key(pickleKeySize, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

QCoro::Task<std::optional<QByteArray>> readKey(QString clientName)
{
    auto job = keychainJob<QKeychain::ReadPasswordJob>(clientName);
    if (!co_await finished(job.get()))
        co_return std::nullopt;
    const std::optional<QByteArray> key = decodeBase64(job->textData());
    if (!key || key->size() != pickleKeySize)
        throw MatrixError::storage(QStringLiteral("the secret store holds no valid pickle key"));
    co_return key;
}

} // namespace

QString PickleKeyStore::keyFor(const QString &clientName)
{
    return QStringLiteral("ostrel_pickle_key_") + clientName;
}

QCoro::Task<QByteArray> PickleKeyStore::loadOrCreate(QString clientName)
{
    std::optional<QByteArray> stored = co_await readKey(clientName);
    if (stored)
        co_return *stored;
    const QByteArray key = randomKey();
    auto job = keychainJob<QKeychain::WritePasswordJob>(clientName);
    job->setTextData(unpaddedBase64(key));
    co_await finished(job.get());
    co_return key;
}

QCoro::Task<void> PickleKeyStore::remove(QString clientName)
{
    auto job = keychainJob<QKeychain::DeletePasswordJob>(clientName);
    co_await finished(job.get());
}

} // namespace ostrel::matrix::e2ee
