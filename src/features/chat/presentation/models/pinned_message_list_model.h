#pragma once

#include "features/chat/data/pinned_messages.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>

namespace ostrel {

class ProviderContainer;

// The pinned messages of one Matrix room for the pinned messages sheet,
// read once per load() through the current Matrix client. No client or a
// room it does not know gives no rows. clear() drops the rows and the
// result of a load still running.
class PinnedMessageListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)

public:
    enum Role { EventIdRole = Qt::UserRole + 1, SenderNameRole, TimeLabelRole, BodyRole };
    Q_ENUM(Role)

    explicit PinnedMessageListModel(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    PinnedMessageListModel(ProviderContainer &container, QObject *parent = nullptr);

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    bool isLoading() const { return m_loading; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void roomIdChanged();
    void loadingChanged();

private:
    QCoro::Task<> fetch(quint64 generation);
    void setLoading(bool loading);
    void setMessages(std::vector<PinnedMessage> messages);
    ProviderContainer *container() const;

    ProviderContainer *m_container = nullptr;
    QString m_roomId;
    bool m_loading = false;
    std::vector<PinnedMessage> m_messages;
    // Each load and clear takes the next number; a load publishes only
    // while its own is still the newest.
    quint64 m_generation = 0;
};

} // namespace ostrel
