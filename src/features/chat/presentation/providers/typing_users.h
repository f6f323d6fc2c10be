#pragma once

#include "matrix/client/matrix_client.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace ostrel {

// The display names of the other members typing in a Matrix room, in the
// order the server lists them. Without a client that knows the room it never
// has a value.
class TypingUsers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    Q_PROPERTY(bool known READ isKnown CONSTANT)

public:
    TypingUsers(std::shared_ptr<matrix::MatrixClient> client, const QString &roomId, QObject *parent = nullptr);

    QStringList names() const { return m_names; }
    bool isKnown() const { return !m_room.isNull(); }

Q_SIGNALS:
    void namesChanged();

private:
    void update();

    std::shared_ptr<matrix::MatrixClient> m_client;
    QPointer<matrix::Room> m_room;
    QStringList m_names;
};

} // namespace ostrel
