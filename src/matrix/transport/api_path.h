#pragma once

#include <QString>
#include <QStringView>

namespace ostrel::matrix {

// An absolute request path under a homeserver. Fixed parts are written as
// given; every part that comes from outside (ids, aliases, event types,
// transaction ids, user names) is added with arg(), which percent-encodes all
// but the unreserved characters, so a "/", "?" or "#" in it cannot change the
// request's target.
class ApiPath
{
public:
    // `prefix` is a fixed absolute path such as "/_matrix/client/v3".
    explicit ApiPath(QStringView prefix) : m_path(prefix.toString()) {}

    static ApiPath clientV3() { return ApiPath(u"/_matrix/client/v3"); }
    static ApiPath clientV1() { return ApiPath(u"/_matrix/client/v1"); }
    static ApiPath mediaV3() { return ApiPath(u"/_matrix/media/v3"); }

    // Appends "/" and a fixed segment (or several, given with their slashes).
    ApiPath &lit(QStringView segment);
    // Appends "/" and one percent-encoded segment.
    ApiPath &arg(const QString &segment);

    // The percent-encoded path.
    const QString &encoded() const { return m_path; }

private:
    QString m_path;
};

} // namespace ostrel::matrix
