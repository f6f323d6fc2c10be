#pragma once

#include <QObject>
#include <QString>

namespace ostrel {

// Opens an address from a message outside the program (the browser, the mail
// program), but only an http, https or mailto one; anything else is refused
// and logged. Registered as the QML singleton `LinkOpener`.
class SafeLinkOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the address was handed on.
    Q_INVOKABLE bool open(const QString &address);
};

} // namespace ostrel
