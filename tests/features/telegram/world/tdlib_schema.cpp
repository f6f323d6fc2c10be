#include "features/telegram/world/tdlib_schema.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <stdexcept>

namespace ostrel::testing {

namespace {

const QString typeKey = QStringLiteral("@type");

// Members TDLib's JSON interface adds to every object, beside its fields.
bool isEnvelope(const QString &key)
{
    return key == typeKey || key == QLatin1String("@extra") || key == QLatin1String("@client_id");
}

QString describe(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object of type \"") + value.toObject().value(typeKey).toString() + QLatin1Char('"');
    default: return QStringLiteral("nothing");
    }
}

QString mismatch(const QString &at, const QString &type, const QJsonValue &value)
{
    return at + QStringLiteral(": ") + describe(value) + QStringLiteral(" where the schema has ") + type;
}

} // namespace

TdLibSchema::TdLibSchema(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read TDLib's schema %1 (scripts/setup-tdlib installs it): %2")
                                     .arg(path, file.errorString()).toStdString());
    read(QString::fromUtf8(file.readAll()));
    if (m_results.isEmpty())
        throw std::runtime_error(QStringLiteral("TDLib's schema %1 names no function").arg(path).toStdString());
}

const TdLibSchema &TdLibSchema::installed()
{
    static const TdLibSchema schema(QStringLiteral(OSTREL_TDLIB_SCHEMA));
    return schema;
}

// The declarations, one a line: "export type name = {" opens an object (or
// the table of results), "readonly? field?: type," is one of its fields,
// "_: 'name'" its "@type"; "export type Name =" opens an abstract type whose
// members follow as "| member", and "export type Name = member" is an alias.
void TdLibSchema::read(const QString &text)
{
    static const QRegularExpression objectStart(QStringLiteral(R"(^  export type ([\w$]+) = \{$)"));
    static const QRegularExpression unionStart(QStringLiteral(R"(^  export type ([\w$]+) =$)"));
    static const QRegularExpression alias(QStringLiteral(R"(^  export type ([\w$]+) = ([\w$]+)$)"));
    static const QRegularExpression field(QStringLiteral(R"(^\s+(?:readonly )?(\w+)(\??): (.+),$)"));
    static const QRegularExpression member(QStringLiteral(R"(^\s+\| ([\w$]+)$)"));
    Object *object = nullptr;
    QStringList *members = nullptr;
    QHash<QString, QString> *results = nullptr;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("  }") || line.isEmpty()) {
            object = nullptr;
            members = nullptr;
            results = nullptr;
            continue;
        }
        QRegularExpressionMatch match;
        if ((match = objectStart.match(line)).hasMatch()) {
            if (match.captured(1) == QLatin1String("$FunctionResultByName"))
                results = &m_results;
            else if (!match.captured(1).startsWith(QLatin1Char('$')))
                object = &m_objects[match.captured(1)];
        } else if ((match = unionStart.match(line)).hasMatch()) {
            members = &m_unions[match.captured(1)];
        } else if ((match = alias.match(line)).hasMatch()) {
            m_unions[match.captured(1)] = {match.captured(2)};
        } else if (members && (match = member.match(line)).hasMatch()) {
            members->append(match.captured(1));
        } else if ((object || results) && (match = field.match(line)).hasMatch()) {
            if (results)
                results->insert(match.captured(1), match.captured(3));
            else if (match.captured(1) == QLatin1String("_"))
                object->name = match.captured(3).mid(1).chopped(1);
            else
                object->fields.insert(match.captured(1), Field{match.captured(3), !match.captured(2).isEmpty()});
        }
    }
    for (auto declared = m_objects.cbegin(); declared != m_objects.cend(); ++declared) {
        if (!declared.key().endsWith(QLatin1String("$Input")) && !m_results.contains(declared.key()))
            m_objectsByType.insert(declared->name, declared.key());
    }
}

QString TdLibSchema::checkRequest(const QJsonObject &request) const
{
    const QString type = request.value(typeKey).toString();
    if (!m_results.contains(type))
        return QStringLiteral("a request of unknown type \"") + type + QLatin1Char('"');
    return checkFields(request, m_objects.value(type), type);
}

QString TdLibSchema::checkResult(const QJsonObject &result, const QString &requestType) const
{
    const QString type = result.value(typeKey).toString();
    if (requestType.isEmpty())
        return checkObject(result, QStringLiteral("Update"), QStringLiteral("an update"));
    if (type == QLatin1String("error"))
        return checkObject(result, QStringLiteral("error"), QStringLiteral("the error answering ") + requestType);
    if (!m_results.contains(requestType))
        return QStringLiteral("an answer to the unknown request \"") + requestType + QLatin1Char('"');
    return check(result, m_results.value(requestType), QStringLiteral("the answer to ") + requestType);
}

QString TdLibSchema::check(const QJsonValue &value, const QString &type, const QString &at) const
{
    if (type.endsWith(QLatin1String(" | null")))
        return value.isNull() ? QString() : check(value, type.chopped(7), at);
    if (type == QLatin1String("number | string")) // a 64-bit number TDLib reads either way
        return value.isDouble() || value.isString() ? QString() : mismatch(at, type, value);
    if (type.startsWith(QLatin1String("string"))) // "string /* base64 */" too
        return value.isString() ? QString() : mismatch(at, type, value);
    if (type == QLatin1String("number"))
        return value.isDouble() ? QString() : mismatch(at, type, value);
    if (type == QLatin1String("boolean"))
        return value.isBool() ? QString() : mismatch(at, type, value);
    for (const QLatin1String array : {QLatin1String("ReadonlyArray<"), QLatin1String("Array<")}) {
        if (!type.startsWith(array))
            continue;
        if (!value.isArray())
            return mismatch(at, type, value);
        const QString element = type.mid(array.size()).chopped(1);
        const QJsonArray items = value.toArray();
        for (qsizetype index = 0; index < items.size(); ++index) {
            if (QString fault = check(items.at(index), element, at + QStringLiteral("[%1]").arg(index)); !fault.isEmpty())
                return fault;
        }
        return {};
    }
    if (!value.isObject())
        return mismatch(at, type, value);
    return checkObject(value.toObject(), type, at);
}

QString TdLibSchema::checkObject(const QJsonObject &object, const QString &typeName, const QString &at) const
{
    if (m_exempt && m_exempt(object))
        return {};
    // An object of a type that has no others under it may leave its type
    // out, as TDLib reads it.
    const auto concrete = m_objects.constFind(typeName);
    const QString type = object.contains(typeKey) || concrete == m_objects.cend() ? object.value(typeKey).toString() : concrete->name;
    const Object *declared = resolve(typeName, type);
    if (!declared) {
        if (!m_objectsByType.contains(type) && !m_objects.contains(type + QLatin1String("$Input")))
            return at + QStringLiteral(": an object of unknown type \"") + type + QLatin1Char('"');
        return mismatch(at, typeName, object);
    }
    return checkFields(object, *declared, at);
}

QString TdLibSchema::checkFields(const QJsonObject &object, const Object &declared, const QString &at) const
{
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (isEnvelope(member.key()))
            continue;
        const QString where = at + QLatin1Char('.') + member.key();
        const auto field = declared.fields.constFind(member.key());
        if (field == declared.fields.cend())
            return where + QStringLiteral(": no such field in ") + declared.name;
        if (member.value().isNull() && field->optional)
            continue;
        if (QString fault = check(member.value(), field->type, where); !fault.isEmpty())
            return fault;
    }
    return {};
}

const TdLibSchema::Object *TdLibSchema::resolve(const QString &typeName, const QString &type) const
{
    if (const auto declared = m_objects.constFind(typeName); declared != m_objects.cend())
        return declared->name == type ? &*declared : nullptr;
    for (const QString &memberName : m_unions.value(typeName)) {
        if (const Object *declared = resolve(memberName, type))
            return declared;
    }
    return nullptr;
}

} // namespace ostrel::testing
