#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>

namespace ostrel::session {

// A compact JSON object whose members stand in the order they were added
// (QJsonObject sorts its keys). The service nodes and the message format
// both expect a fixed order.
class OrderedJson
{
public:
    OrderedJson &add(QLatin1StringView key, const QJsonValue &value);
    OrderedJson &add(QLatin1StringView key, const OrderedJson &object);

    QByteArray toJson() const { return '{' + m_members + '}'; }

private:
    OrderedJson &addRaw(QLatin1StringView key, const QByteArray &json);

    QByteArray m_members;
};

} // namespace ostrel::session
