#pragma once

// TDLib's five JSON entry points over scripted queues, for what the real
// library cannot produce offline. Each client handle has its own queue of
// results; a responder turns each sent request into the results TDLib would
// emit. Receive calls wait on the queue like TDLib's do.

#include "features/telegram/data/tdlib/td_lib_ffi.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace ostrel::testing {

class FakeTdJson
{
public:
    // Results for one sent request (with its "@extra"), or for a new client
    // (an empty request).
    using Responder = std::function<QList<QByteArray>(TdClientHandle client, const QJsonObject &request)>;
    // The fault of a request, or of a result answering a request of the type
    // given (none: an update); an empty string when there is none.
    using RequestCheck = std::function<QString(const QJsonObject &request)>;
    using ResultCheck = std::function<QString(const QJsonObject &result, const QString &requestType)>;

    static FakeTdJson &instance()
    {
        static FakeTdJson fake;
        return fake;
    }

    // The five entry points over this instance's queues.
    static TdJsonFunctions functions()
    {
        TdJsonFunctions functions;
        functions.create = [] { return instance().create(); };
        functions.send = [](TdClientHandle client, const char *request) { instance().send(client, request); };
        functions.receive = [](TdClientHandle client, double timeout) { return instance().receive(client, timeout); };
        functions.execute = [](TdClientHandle, const char *request) {
            instance().m_executed = request;
            return static_cast<const char *>(nullptr);
        };
        functions.destroy = [](TdClientHandle client) { instance().destroy(client); };
        return functions;
    }

    std::shared_ptr<TdLibFfi> binding() const { return std::make_shared<TdLibFfi>(functions()); }

    void reset(Responder responder = {})
    {
        const std::lock_guard locker(m_lock);
        m_responder = std::move(responder);
        m_checkRequest = {};
        m_checkResult = {};
        m_sent.clear();
        m_created = 0;
        m_destroyed = 0;
    }

    // Until the next reset, every request sent and every result queued is
    // held to these checks: a fault is printed and ends the process, so that
    // no test passes over it.
    void check(RequestCheck requests, ResultCheck results)
    {
        const std::lock_guard locker(m_lock);
        m_checkRequest = std::move(requests);
        m_checkResult = std::move(results);
    }

    // Queues a result for the client as TDLib would give it, bytes as they are.
    void push(TdClientHandle client, const QByteArray &result)
    {
        checkResult(result);
        const std::lock_guard locker(m_lock);
        m_clients[client].queue.push_back(result);
        m_ready.notify_all();
    }

    QList<QJsonObject> sent() const
    {
        const std::lock_guard locker(m_lock);
        return m_sent;
    }
    int created() const { return m_created; }
    int destroyed() const { return m_destroyed; }
    QByteArray executed() const { return m_executed; }
    TdClientHandle lastClient() const { return m_lastClient; }

    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
    // The answer to `request`, carrying its "@extra".
    static QByteArray answer(const QJsonObject &request, QJsonObject object)
    {
        object.insert(QStringLiteral("@extra"), request.value(QStringLiteral("@extra")));
        return json(object);
    }
    static QByteArray ok(const QJsonObject &request) { return answer(request, {{QStringLiteral("@type"), QStringLiteral("ok")}}); }
    static QByteArray error(const QJsonObject &request, int code, const QString &message)
    {
        return answer(request, {{QStringLiteral("@type"), QStringLiteral("error")}, {QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
    }
    static QByteArray authState(const QString &type)
    {
        return json({{QStringLiteral("@type"), QStringLiteral("updateAuthorizationState")},
                     {QStringLiteral("authorization_state"), QJsonObject{{QStringLiteral("@type"), type}}}});
    }

private:
    struct Client
    {
        std::deque<QByteArray> queue;
        QByteArray current; // the last result handed out, valid until the next
    };

    TdClientHandle create()
    {
        auto *client = new int(0);
        Responder responder;
        {
            const std::lock_guard locker(m_lock);
            m_clients[client];
            ++m_created;
            m_lastClient = client;
            responder = m_responder;
        }
        if (responder)
            for (const QByteArray &result : responder(client, {}))
                push(client, result);
        return client;
    }

    void send(TdClientHandle client, const char *request)
    {
        const QJsonObject object = QJsonDocument::fromJson(request).object();
        Responder responder;
        RequestCheck checkRequest;
        {
            const std::lock_guard locker(m_lock);
            m_sent.append(object);
            responder = m_responder;
            checkRequest = m_checkRequest;
            if (checkRequest)
                m_requestTypes[extraKey(object.value(QStringLiteral("@extra")))] = object.value(QStringLiteral("@type")).toString();
        }
        if (checkRequest)
            fail(checkRequest(object), request);
        if (responder)
            for (const QByteArray &result : responder(client, object))
                push(client, result);
    }

    const char *receive(TdClientHandle client, double timeout)
    {
        std::unique_lock locker(m_lock);
        Client &state = m_clients[client];
        m_ready.wait_for(locker, std::chrono::duration<double>(timeout), [&] { return !state.queue.empty(); });
        if (state.queue.empty())
            return nullptr;
        state.current = state.queue.front();
        state.queue.pop_front();
        return state.current.constData();
    }

    static QByteArray extraKey(const QJsonValue &value) { return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact); }

    // A result with an "@extra" answers the request that carried it.
    void checkResult(const QByteArray &result)
    {
        const QJsonObject object = QJsonDocument::fromJson(result).object();
        ResultCheck check;
        QString requestType;
        {
            const std::lock_guard locker(m_lock);
            check = m_checkResult;
            if (object.contains(QStringLiteral("@extra")))
                requestType = m_requestTypes.value(extraKey(object.value(QStringLiteral("@extra"))), QStringLiteral("?"));
        }
        if (check)
            fail(check(object, requestType), result);
    }

    static void fail(const QString &fault, const QByteArray &what)
    {
        if (fault.isEmpty())
            return;
        std::fprintf(stderr, "Not in TDLib's schema: %s\n  in %s\n", qPrintable(fault), what.constData());
        std::fflush(stderr);
        std::abort();
    }

    void destroy(TdClientHandle client)
    {
        const std::lock_guard locker(m_lock);
        m_clients.erase(client);
        ++m_destroyed;
        delete static_cast<int *>(client);
    }

    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::map<TdClientHandle, Client> m_clients;
    Responder m_responder;
    RequestCheck m_checkRequest;
    ResultCheck m_checkResult;
    QHash<QByteArray, QString> m_requestTypes; // by "@extra"
    QList<QJsonObject> m_sent;
    std::atomic<int> m_created = 0;
    std::atomic<int> m_destroyed = 0;
    QByteArray m_executed;
    std::atomic<TdClientHandle> m_lastClient = nullptr;
};

} // namespace ostrel::testing
