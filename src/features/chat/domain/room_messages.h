#pragma once

#include "features/chat/domain/message_display.h"

#include <QList>
#include <QObject>

namespace ostrel {

// The message list of one room, newest first, as a timeline publishes it:
// absent (not loaded) until the first list arrives, then changed row by row
// with paired signals that a list model forwards as they are. Beside the
// messages, whether the account may post there, as the protocol learns it.
class RoomMessages : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY loadFailureChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString writeRefusal READ writeRefusal NOTIFY writeRefusalChanged)

public:
    using QObject::QObject;

    bool isLoaded() const { return m_loaded; }
    // Why the list could not be loaded, in words for the user; empty while
    // it loads and once it is loaded.
    QString loadFailure() const { return m_loadFailure; }
    // Why the account cannot post in the room, in words for the user; empty
    // where it can (and while nobody knows).
    QString writeRefusal() const { return m_writeRefusal; }
    void setWriteRefusal(const QString &refusal);
    const QList<MessageDisplay> &messages() const { return m_messages; }
    int count() const { return int(m_messages.size()); }
    const MessageDisplay &at(int row) const { return m_messages.at(row); }
    int rowOf(const QString &eventId) const;

    // Replaces the whole list; the first call makes the list loaded.
    void reset(QList<MessageDisplay> messages);
    void insert(int row, const QList<MessageDisplay> &messages);
    void remove(int first, int last);
    // Replaces one row; nothing is signalled when the value is unchanged.
    void replace(int row, const MessageDisplay &message);
    // Marks the list loaded (empty until something is inserted).
    void markLoaded();
    // A list not loaded: says why until it loads (an empty reason: it is
    // loading again).
    void markFailed(const QString &reason);

Q_SIGNALS:
    void aboutToReset();
    void wasReset();
    void aboutToInsert(int first, int last);
    void inserted(int first, int last);
    void aboutToRemove(int first, int last);
    void removed(int first, int last);
    void changed(int row);
    void loadedChanged();
    void loadFailureChanged();
    void countChanged();
    void writeRefusalChanged();

private:
    QList<MessageDisplay> m_messages;
    bool m_loaded = false;
    QString m_loadFailure;
    QString m_writeRefusal;
};

} // namespace ostrel
