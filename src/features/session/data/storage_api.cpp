/*
 * Sends store and retrieve requests to one storage node and turns the answers into results. Each
 * public coroutine builds its JSON body, posts it, checks the status and reads the reply; retrieve
 * replies are parsed on a pool thread. A SessionError other than a cancellation is logged and
 * becomes an empty optional or an unanswered result, so the caller can go on to another node. A
 * cancellation is rethrown to the caller.
 */
#include "features/session/data/storage_api.h"

#include "core/utils/logger.h"
#include "features/session/data/ordered_json.h"
#include "features/session/data/session_error.h"

#include <QDateTime>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <exception>

namespace ostrel::session {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("StorageApi"));
    return logger;
}

// The envelope is raw bytes, which a JSON string cannot hold as they are, so it travels as Base64
// text.
QByteArray storeRequest(const QByteArray &envelope, const QString &recipientSessionId)
{
    OrderedJson params;
    params.add(QLatin1StringView("pubkey"), recipientSessionId)
        .add(QLatin1StringView("timestamp"), QDateTime::currentMSecsSinceEpoch())
        .add(QLatin1StringView("ttl"), StorageApi::timeToLiveMs)
        .add(QLatin1StringView("namespace"), 0)
        .add(QLatin1StringView("data"), QString::fromLatin1(envelope.toBase64()));
    OrderedJson request;
    request.add(QLatin1StringView("method"), QStringLiteral("store")).add(QLatin1StringView("params"), params);
    return request.toJson();
}

// The signed text is "retrieve", the namespace digit and the time in
// milliseconds, with nothing between them.
QByteArray retrieveRequest(const SessionKeypair &own, const std::optional<QString> &lastHash)
{
    // Read once, because the time that is signed must be the very one sent as "timestamp". For
    // 1234 the signed text is "retrieve01234", whose 0 has to match the "namespace" member below.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray signature = own.sign(QByteArrayLiteral("retrieve0") + QByteArray::number(now));
    OrderedJson params;
    params.add(QLatin1StringView("pubkey"), own.sessionId())
        .add(QLatin1StringView("namespace"), 0)
        .add(QLatin1StringView("timestamp"), now)
        .add(QLatin1StringView("signature"), QString::fromLatin1(signature.toBase64()))
        .add(QLatin1StringView("pubkey_ed25519"), SessionKeypair::bytesToHex(own.ed25519PublicKeyBytes()));
    // Without a last hash the member is left out altogether, not sent as null.
    if (lastHash)
        params.add(QLatin1StringView("last_hash"), *lastHash);
    OrderedJson request;
    request.add(QLatin1StringView("method"), QStringLiteral("retrieve")).add(QLatin1StringView("params"), params);
    return request.toJson();
}

QUrl storageUrl(const ServiceNode &node)
{
    return QUrl(node.url() + QStringLiteral("/storage_rpc/v1"));
}

// What reading an answer gave on the worker: the items, or why it failed.
struct ReadAnswer
{
    answers::Retrieved retrieved;
    // Null when reading succeeded. Otherwise it holds the worker's exception until the awaiting
    // coroutine rethrows it.
    std::exception_ptr error;
};

// Reads a retrieve answer on a pool thread: a thousand items take longer
// than a frame.
QFuture<ReadAnswer> readAside(QByteArray body)
{
    // QPromise can only be moved, while the pool's start() takes a std::function, which needs a
    // copyable callable. The shared pointer makes the lambda copyable and keeps the promise alive
    // until the lambda has run.
    auto promise = std::make_shared<QPromise<ReadAnswer>>();
    QFuture<ReadAnswer> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, body = std::move(body)] {
        ReadAnswer answer;
        try {
            answer.retrieved = answers::retrieved(answers::objectOf(body));
        } catch (...) {
            // An exception must not escape into the thread pool, so one of whatever type is
            // captured here and the promise still gets its result and finishes.
            answer.error = std::current_exception();
        }
        promise->addResult(std::move(answer));
        promise->finish();
    });
    return future;
}

} // namespace

// m_http takes the member m_config, initialised before it, since the parameter is already moved
// from.
StorageApi::StorageApi(SessionNetworkConfig config) : m_config(std::move(config)), m_http(m_config)
{
}

QCoro::Task<std::optional<QString>> StorageApi::storeMessage(QByteArray envelope, ServiceNode node,
                                                             QString recipientSessionId)
{
    const QByteArray body = storeRequest(envelope, recipientSessionId);
    const QUrl url = storageUrl(node);
    try {
        const SessionHttpResponse response = co_await m_http.postJson(url, body, m_config.storageTimeout);
        if (response.status != 200) {
            // The body is appended after arg() has run, so a "%1" in the node's text is not taken
            // for a placeholder.
            log().warning(QStringLiteral("Store failed: %1 ").arg(response.status) + QString::fromUtf8(response.body));
            co_return std::nullopt;
        }
        const QJsonValue hash = answers::objectOf(response.body).value(QLatin1StringView("hash"));
        // An absent "hash" passes this check and yields nothing at the end. A null or a number is
        // a protocol error, handled by the catch below.
        if (!hash.isUndefined() && !hash.isString())
            throw SessionError(SessionError::Kind::Protocol, QStringLiteral("\"hash\" is not text"));
        log().info(QStringLiteral("Stored message for %1 (hash: %2)").arg(recipientSessionId, hash.toString()));
        co_return hash.isString() ? std::optional(hash.toString()) : std::nullopt;
    } catch (const SessionError &error) {
        if (error.kind() == SessionError::Kind::Cancelled)
            throw;
        log().warning(QStringLiteral("Failed to store message on ") + node.toString() + QStringLiteral(": ") + error.message());
    }
    co_return std::nullopt;
}

QCoro::Task<RetrieveResult> StorageApi::retrieveMessages(SessionKeypair own, std::optional<QString> lastHash,
                                                         ServiceNode node)
{
    const QByteArray body = retrieveRequest(own, lastHash);
    const QUrl url = storageUrl(node);
    RetrieveResult result;
    try {
        const SessionHttpResponse response = co_await m_http.postJson(url, body, m_config.storageTimeout);
        if (response.status != 200) {
            log().warning(QStringLiteral("Retrieve failed: %1 ").arg(response.status) + QString::fromUtf8(response.body));
            co_return result;
        }
        const QFuture<ReadAnswer> reading = readAside(response.body);
        ReadAnswer read = co_await reading;
        // Rethrown inside this try block, so that a SessionError from reading the body is handled
        // like a failed request. Other exception types go on to the caller.
        if (read.error)
            std::rethrow_exception(read.error);
        answers::Retrieved &retrieved = read.retrieved;
        if (!retrieved.skipped.isEmpty())
            log().warning(QStringLiteral("Skipped %1 malformed items from %2, the first: %3")
                              .arg(retrieved.skipped.size())
                              .arg(node.toString(), retrieved.skipped.first()));
        if (retrieved.left > 0)
            log().info(QStringLiteral("Read the first %1 items from %2; %3 more on the next poll")
                           .arg(answers::maxRetrievedItems)
                           .arg(node.toString())
                           .arg(retrieved.left));
        // Set only once the answer has been read, so an earlier failure returns the default
        // result. An empty mailbox thus gives answered == true with no messages, which the caller
        // can tell from a failure.
        result.answered = true;
        result.messages = std::move(retrieved.messages);
        result.lastHash = retrieved.lastHash;
    } catch (const SessionError &error) {
        if (error.kind() == SessionError::Kind::Cancelled)
            throw;
        log().warning(QStringLiteral("Failed to retrieve messages from ") + node.toString() + QStringLiteral(": ")
                      + error.message());
    }
    co_return result;
}

} // namespace ostrel::session
