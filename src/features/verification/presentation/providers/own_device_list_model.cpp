/*
 * Turns the user's own devices into list rows and the text shown for each. New data comes in
 * through setRows, which either updates the rows in place or resets the whole model, and views
 * then read it back by role through data. The wording is made in OwnDeviceRow on each read, so
 * nothing formatted is stored and the rows hold plain facts only.
 */
#include "features/verification/presentation/providers/own_device_list_model.h"

#include "features/verification/domain/device_display.h"

#include <algorithm>

namespace ostrel {

QString OwnDeviceRow::name() const
{
    if (!displayName.isEmpty())
        return displayName;
    return deviceId.isEmpty() ? QStringLiteral("Unknown") : deviceId;
}

QString OwnDeviceRow::trustWord() const
{
    // With no default label, a compiler that warns about unhandled enumerators can point out a new
    // trust level here. Unverified leaves the switch and shares the final return.
    switch (trust) {
    case Trust::Blocked:
        return QStringLiteral("Blocked");
    case Trust::CrossSigned:
        return QStringLiteral("Cross-signed");
    case Trust::Verified:
        return QStringLiteral("Verified");
    case Trust::Unverified:
        break;
    }
    return QStringLiteral("Unverified");
}

QStringList OwnDeviceRow::subtitleLines(const QDateTime &now) const
{
    // The first line is present whatever else is known: id ABC, current and verified, gives "ABC
    // (this device) - Verified". The later lines appear only when they have something to say.
    QStringList lines{deviceId + (isCurrent ? QStringLiteral(" (this device)") : QString()) + QStringLiteral(" - ")
                      + trustWord()};
    if (!ed25519Key.isEmpty())
        lines.append(QStringLiteral("Key: ") + device_display::fingerprint(ed25519Key));
    if (!algorithms.isEmpty())
        lines.append(QStringLiteral("Protocols: ") + device_display::protocols(algorithms));
    const QString seen = device_display::lastSeen(lastSeenTs, now);
    if (!seen.isEmpty())
        lines.append(QStringLiteral("Last seen: ") + seen
                     + (lastSeenIp.isEmpty() ? QString() : QStringLiteral(" (") + lastSeenIp + QLatin1Char(')')));
    return lines;
}

void OwnDeviceListModel::setRows(QList<OwnDeviceRow> rows)
{
    // The same devices with new facts (a name, a time last seen): the rows
    // stay, and so does a menu open on one of them.
    const auto sameDevice = [](const OwnDeviceRow &a, const OwnDeviceRow &b) { return a.deviceId == b.deviceId; };
    // The four-iterator std::equal also compares the lengths, so an added or removed device fails
    // the test. Empty lists are kept out because index(size - 1) would ask for row -1.
    if (!rows.isEmpty() && std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end(), sameDevice)) {
        m_rows = std::move(rows);
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    // Compared before the move below, which replaces the old list and its size.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int OwnDeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OwnDeviceListModel::data(const QModelIndex &index, int role) const
{
    // A stale, foreign or nested index gives an empty value, so the at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const OwnDeviceRow &row = m_rows.at(index.row());
    switch (role) {
    case DeviceIdRole:
        return row.deviceId;
    case Qt::DisplayRole:
    case NameRole:
        return row.name();
    case SubtitleRole:
        // The clock is read on each call, so the "Last seen" text moves on only when a view asks
        // for the role again.
        return row.subtitleLines(QDateTime::currentDateTime()).join(QLatin1Char('\n'));
    case TrustRole:
        return row.trustWord();
    case Ed25519KeyRole:
        return row.ed25519Key;
    case IsCurrentRole:
        return row.isCurrent;
    default:
        return {};
    }
}

QHash<int, QByteArray> OwnDeviceListModel::roleNames() const
{
    return {{DeviceIdRole, "deviceId"}, {NameRole, "name"},         {SubtitleRole, "subtitle"},
            {TrustRole, "trust"},       {Ed25519KeyRole, "ed25519Key"}, {IsCurrentRole, "isCurrent"}};
}

} // namespace ostrel
