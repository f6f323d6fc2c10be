/*
 * Builds a path by chained appends: arg("a/b") adds "/a%2Fb", while lit("a/b") adds "/a/b".
 */
#include "matrix/transport/api_path.h"

#include <QUrl>

namespace ostrel::matrix {

ApiPath &ApiPath::lit(QStringView segment)
{
    m_path += QLatin1Char('/');
    m_path += segment;
    return *this;
}

ApiPath &ApiPath::arg(const QString &segment)
{
    m_path += QLatin1Char('/');
    m_path += QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return *this;
}

} // namespace ostrel::matrix
