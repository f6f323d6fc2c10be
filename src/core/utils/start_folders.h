#pragma once

#include <QObject>
#include <QUrl>

namespace ostrel {

// Where a file picker opens (QML singleton "StartFolders"): the user's own
// folders, never the working directory the program happened to start in.
class StartFolders : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The pictures folder when it exists, else the home folder.
    Q_INVOKABLE static QUrl pictures();
    Q_INVOKABLE static QUrl home();
};

} // namespace ostrel
