/*
 * Wraps the callback-style jobs of QtKeychain in coroutines. Each operation makes a job for its
 * key, awaits it through runJob and then reads the outcome from the job, which its coroutine owns
 * throughout.
 */
#include "matrix/secret_store.h"

#include "matrix/errors/matrix_error.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace ostrel::matrix {

namespace {

const QString service = QStringLiteral("Ostrel");

struct JobDeleter
{
    // The awaiting coroutine can resume inside the job's own finished signal, so deleting the job
    // directly could destroy it while it is still emitting.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &key)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    // The error and the text are read after the job has finished, so the job must not delete
    // itself; the unique_ptr owns it instead.
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// Runs the job; false when the entry is missing.
QCoro::Task<bool> runJob(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError)
        co_return true;
    if (job->error() == QKeychain::EntryNotFound)
        co_return false;
    throw MatrixError::storage(QStringLiteral("secret store: %1").arg(job->errorString()));
}

} // namespace

QCoro::Task<void> SecretStore::write(QString key, QString text)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(text);
    // For a write, a missing entry means that nothing was stored, so false becomes an error here.
    if (!co_await runJob(job.get()))
        throw MatrixError::storage(QStringLiteral("secret store: could not write %1").arg(key));
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    if (!co_await runJob(job.get()))
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<void> SecretStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await runJob(job.get());
}

} // namespace ostrel::matrix
