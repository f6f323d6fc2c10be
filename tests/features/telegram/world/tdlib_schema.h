#pragma once

// TDLib's published schema (tdlib-types.d.ts of the npm package
// @prebuilt-tdlib/types, which scripts/setup-tdlib puts beside the library):
// the fields of every object and function with their types, the members of
// every abstract type, and the result type of every function. It checks a
// request a client sends and a result TDLib would hand back, and names the
// first fault: an unknown type, an unknown field, or a field whose value is
// not of the field's type. A field left out is no fault (TDLib takes its
// default; the stand-in writes only what a test reads).

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

namespace ostrel::testing {

class TdLibSchema
{
public:
    // Throws std::runtime_error when the file cannot be read or holds no
    // function.
    explicit TdLibSchema(const QString &path);
    // The schema scripts/setup-tdlib installs, read once.
    static const TdLibSchema &installed();

    // The fault of a request (its "@type" a function), or an empty string.
    QString checkRequest(const QJsonObject &request) const;
    // The fault of what TDLib hands out: the answer to a request of
    // `requestType` (an error, or the function's result type), or, with no
    // request type, an update.
    QString checkResult(const QJsonObject &result, const QString &requestType) const;

    // Objects for which this holds are taken as they are (the fixtures'
    // deliberately malformed objects).
    void setExempt(std::function<bool(const QJsonObject &)> exempt) { m_exempt = std::move(exempt); }

private:
    struct Field
    {
        QString type;
        bool optional = false;
    };
    struct Object
    {
        QString name; // its "@type"
        QHash<QString, Field> fields;
    };

    void read(const QString &text);
    // The fault of `value` against a type expression of the schema.
    QString check(const QJsonValue &value, const QString &type, const QString &at) const;
    QString checkObject(const QJsonObject &object, const QString &typeName, const QString &at) const;
    QString checkFields(const QJsonObject &object, const Object &declared, const QString &at) const;
    // The declaration of the type named by `typeName` (an object, or an
    // abstract type through its members) whose "@type" is `type`.
    const Object *resolve(const QString &typeName, const QString &type) const;

    QHash<QString, Object> m_objects;         // by the schema's type name
    QHash<QString, QStringList> m_unions;     // abstract type: its members' type names
    QHash<QString, QString> m_results;        // function: its result type
    QHash<QString, QString> m_objectsByType;  // "@type": type name, objects TDLib hands out
    std::function<bool(const QJsonObject &)> m_exempt;
};

} // namespace ostrel::testing
