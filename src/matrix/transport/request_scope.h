#pragma once

#include <QPointer>

#include <vector>

class QNetworkReply;

namespace ostrel::matrix {

// The owner of requests in flight. cancelAll(), and the destructor, abort
// every tracked request; each of them then ends with MatrixError::cancelled().
// A coroutine that sees a cancelled error must return at once without
// touching its owner: the owner may be in its destructor.
class RequestScope
{
public:
    RequestScope() = default;
    ~RequestScope() { cancelAll(); }
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;

    void track(QNetworkReply *reply);
    void cancelAll();

    // Whether the reply ended because a scope cancelled it.
    static bool wasCancelled(const QNetworkReply *reply);

private:
    std::vector<QPointer<QNetworkReply>> m_replies;
};

} // namespace ostrel::matrix
