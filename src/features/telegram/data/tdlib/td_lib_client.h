#pragma once

#include "features/telegram/data/tdlib/td_auth_state.h"
#include "features/telegram/data/tdlib/td_lib_error.h"
#include "features/telegram/data/tdlib/td_lib_ffi.h"

#include <QJsonObject>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace ostrel {

// A JSON number of TDLib's as a 64-bit integer: none when it is no number,
// not whole, or beyond what 64 bits hold (casting such a double is undefined).
std::optional<qint64> tdLibInteger(const QJsonValue &value);

class TdPendingRequest;
class TdReceiveLoop;

// One TDLib client instance. Requests go out with an "@extra" number of
// their own and each caller gets the answer to its request; everything else
// TDLib emits is an update, and the authorisation state is followed
// separately. Results are received on a thread of the client's own and
// handled on the GUI thread, at most `batchLimit` per turn of the event loop.
//
// States: new (no native client; send fails), created (receiving), destroyed
// (final: no native client, pending requests failed, `closed` emitted).
class TdLibClient : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout{30000};
    // Few enough that a burst of new messages leaves the GUI thread time to
    // draw between turns.
    static constexpr int batchLimit = 20;

    explicit TdLibClient(std::shared_ptr<TdLibFfi> binding, QObject *parent = nullptr);
    // Stops receiving and destroys the native client before returning.
    ~TdLibClient() override;

    // Creates the native client and starts receiving; does nothing the second
    // time. Connect to `authStateChanged` first to see the first state.
    void create();
    // Sends one request (an object whose "@type" names the TDLib function;
    // the caller's object is not changed) and gives its answer. Throws
    // TdLibError on an "error" answer, TdLibTimeout when none came in time,
    // TdLibStateError when the client is not running or is destroyed first.
    QCoro::Task<QJsonObject> send(QJsonObject request, std::chrono::milliseconds timeout = defaultTimeout);
    // Stops receiving, destroys the native client, fails what is pending with
    // "TdLibClient destroyed" and emits `closed`. Later calls do nothing.
    QCoro::Task<> destroy();

    // The latest authorisation state seen; `other` at first.
    TdAuthState authState() const { return m_authState; }
    // Whether the receive thread is still running.
    bool isReceiving() const;

Q_SIGNALS:
    // Every object that answers no pending request, in the order received.
    void update(const QJsonObject &object);
    // One per "updateAuthorizationState" with an "authorization_state"
    // object, also when the state is the same as before.
    void authStateChanged(ostrel::TdAuthState state);
    // One turn of the event loop handled this many results.
    void batchHandled(int results);
    // The client is destroyed: no update or state follows.
    void closed();

private:
    void handleBatch();
    void handleResult(const QString &text);
    void deliver(const QJsonObject &object);
    void expire(qint64 extra, const QString &type, std::chrono::milliseconds timeout);
    void failPending();

    const std::shared_ptr<TdLibFfi> m_binding;
    TdClientHandle m_client = nullptr;
    std::shared_ptr<TdReceiveLoop> m_loop;
    qint64 m_requestCounter = 0;
    std::map<qint64, std::shared_ptr<TdPendingRequest>> m_pending;
    TdAuthState m_authState = TdAuthState::other;
    bool m_disposed = false;
};

} // namespace ostrel
