#include "features/session/data/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel::session {

namespace {

// Qt writes single values only inside a document: write a one-element array
// and take off its brackets.
QByteArray compact(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

OrderedJson &OrderedJson::add(QLatin1StringView key, const QJsonValue &value)
{
    return addRaw(key, compact(value));
}

OrderedJson &OrderedJson::add(QLatin1StringView key, const OrderedJson &object)
{
    return addRaw(key, object.toJson());
}

OrderedJson &OrderedJson::addRaw(QLatin1StringView key, const QByteArray &json)
{
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += compact(QString(key)) + ':' + json;
    return *this;
}

} // namespace ostrel::session
