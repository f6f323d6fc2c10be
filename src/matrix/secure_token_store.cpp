#include "matrix/secure_token_store.h"

#include "matrix/errors/matrix_error.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace ostrel::matrix {

namespace {

const QString service = QStringLiteral("Ostrel");

struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &userId)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    job->setAutoDelete(false);
    job->setKey(SecureTokenStore::keyFor(userId));
    return job;
}

// Runs the job; a missing entry counts as success when `missingIsFine`.
QCoro::Task<bool> runJob(QKeychain::Job *job, bool missingIsFine)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError)
        co_return true;
    if (job->error() == QKeychain::EntryNotFound && missingIsFine)
        co_return false;
    throw MatrixError::storage(QStringLiteral("secret store: %1").arg(job->errorString()));
}

} // namespace

QString SecureTokenStore::keyFor(const QString &userId)
{
    return QStringLiteral("access_token_") + userId;
}

QCoro::Task<void> SecureTokenStore::saveToken(QString userId, QString token)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(userId);
    job->setTextData(token);
    co_await runJob(job.get(), false);
}

QCoro::Task<std::optional<QString>> SecureTokenStore::getToken(QString userId)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(userId);
    if (!co_await runJob(job.get(), true))
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<void> SecureTokenStore::deleteToken(QString userId)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(userId);
    co_await runJob(job.get(), true);
}

} // namespace ostrel::matrix
