#pragma once

// The names of the SAS emoji as our flow and the reference client show them,
// in one form to compare.

#include "matrix/verification/sas_display.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace ostrel::interop::test {

inline QString namesOf(const QList<matrix::verification::SasEmoji> &emoji)
{
    QStringList names;
    for (const matrix::verification::SasEmoji &one : emoji)
        names.append(one.name);
    return names.join(QLatin1Char(' '));
}

inline QString namesOf(const QJsonArray &emoji)
{
    QStringList names;
    for (const QJsonValue &one : emoji)
        names.append(one.toObject().value(QStringLiteral("name")).toString());
    return names.join(QLatin1Char(' '));
}

} // namespace ostrel::interop::test
