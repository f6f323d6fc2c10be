#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace ostrel {

// One own device as the list shows it.
struct OwnDeviceRow
{
    // Blocked: its keys failed their checks (never used, whatever signs them).
    enum class Trust { Blocked, CrossSigned, Verified, Unverified };

    QString deviceId;
    QString displayName;
    QString ed25519Key;
    QStringList algorithms;
    Trust trust = Trust::Unverified;
    bool isCurrent = false;
    // From the server's device list; absent when it did not say.
    std::optional<qint64> lastSeenTs;
    QString lastSeenIp;

    // The display name, else the device id, else "Unknown".
    QString name() const;
    QString trustWord() const;
    // The lines under the name: id and trust, key, protocols, last seen.
    QStringList subtitleLines(const QDateTime &now) const;
};

// The own user's devices, in the order of the device-key list, with what
// the server's device list adds (last seen). Roles: deviceId, name,
// subtitle, trust ("Blocked", "Cross-signed", "Verified", "Unverified"), ed25519Key,
// isCurrent.
class OwnDeviceListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { DeviceIdRole = Qt::UserRole + 1, NameRole, SubtitleRole, TrustRole, Ed25519KeyRole, IsCurrentRole };

    using QAbstractListModel::QAbstractListModel;

    // The same devices in the same order change in place; others reset.
    void setRows(QList<OwnDeviceRow> rows);
    const QList<OwnDeviceRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<OwnDeviceRow> m_rows;
};

} // namespace ostrel
