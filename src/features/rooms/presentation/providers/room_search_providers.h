#pragma once

#include "core/providers/provider_container.h"

#include <QObject>
#include <QString>

namespace ostrel {

// The room list's filter text, "" at start, kept for the whole run; the room
// list's search field writes it.
class RoomSearchQueryNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    using QObject::QObject;

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);

Q_SIGNALS:
    void queryChanged();

private:
    QString m_query;
};

// A request to the full-page room list to open its search field; the
// screen clears it with disable() once it has done so.
class RoomSearchActiveNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    using QObject::QObject;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    Q_INVOKABLE void disable() { setActive(false); }

Q_SIGNALS:
    void activeChanged();

private:
    bool m_active = false;
};

inline const Provider<RoomSearchQueryNotifier> roomSearchQueryProvider{
    "roomSearchQueryProvider", [](Ref &) { return makeValue<RoomSearchQueryNotifier>(); }};

inline const Provider<RoomSearchActiveNotifier> roomSearchActiveProvider{
    "roomSearchActiveProvider", [](Ref &) { return makeValue<RoomSearchActiveNotifier>(); }};

} // namespace ostrel
