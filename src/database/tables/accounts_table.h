/*
 * Declares the accounts table for the templates in table.h: a row struct of plain values, a
 * companion whose fields may be absent, and a table struct that pairs a member of each in its
 * columns. readRow fills an Account in the order of the columns tuple; presentValues goes the
 * other way and collects the companion fields that are set. Fields left absent fall to the SQL
 * defaults, and validateForInsert throws when a required one is missing.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// What the access-token column holds for every account this program saves:
// the credential itself lives in secure storage.
inline const QString kSecureTokenMarker = QStringLiteral("_secure_");

// One row of "accounts": a signed-in account of any protocol.
struct Account
{
    QString userId;
    QString homeserverUrl;
    QString accessToken;
    std::optional<QString> deviceId;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    QString protocol;
    bool isActive = false;
    QDateTime createdAt;

    bool operator==(const Account &) const = default;
};

struct AccountsCompanion
{
    sql::Field<QString> userId;
    sql::Field<QString> homeserverUrl;
    sql::Field<QString> accessToken;
    sql::Field<std::optional<QString>> deviceId;
    sql::Field<std::optional<QString>> displayName;
    sql::Field<std::optional<QString>> avatarUrl;
    sql::Field<QString> protocol;
    sql::Field<bool> isActive;
    sql::Field<QDateTime> createdAt;
    // Not in the columns tuple: presentValues adds it as "rowid" when it is set, and readRow does
    // not return it.
    sql::Field<qint64> rowid;

    // A new account's row: the access token is kSecureTokenMarker, and
    // created_at and the row id are left to the database.
    static AccountsCompanion insert(QString userId, QString homeserverUrl, std::optional<QString> deviceId,
                                    std::optional<QString> displayName, std::optional<QString> avatarUrl, QString protocol,
                                    bool isActive)
    {
        // Designated initializers must keep the declaration order of the fields, so moving a field
        // above means moving it here too.
        return {.userId = std::move(userId),
                .homeserverUrl = std::move(homeserverUrl),
                .accessToken = kSecureTokenMarker,
                .deviceId = std::move(deviceId),
                .displayName = std::move(displayName),
                .avatarUrl = std::move(avatarUrl),
                .protocol = std::move(protocol),
                .isActive = isActive};
    }

    bool operator==(const AccountsCompanion &) const = default;
};

struct Accounts
{
    using Row = Account;
    using Companion = AccountsCompanion;
    static constexpr const char *tableName = "accounts";
    static constexpr const char *rowClass = "Account";

    static constexpr sql::Column<&Account::userId, &AccountsCompanion::userId> userId{.name = "user_id", .field = "userId"};
    static constexpr sql::Column<&Account::homeserverUrl, &AccountsCompanion::homeserverUrl> homeserverUrl{
        .name = "homeserver_url", .field = "homeserverUrl"};
    static constexpr sql::Column<&Account::accessToken, &AccountsCompanion::accessToken> accessToken{
        .name = "access_token", .field = "accessToken"};
    static constexpr sql::Column<&Account::deviceId, &AccountsCompanion::deviceId> deviceId{.name = "device_id", .field = "deviceId"};
    static constexpr sql::Column<&Account::displayName, &AccountsCompanion::displayName> displayName{
        .name = "display_name", .field = "displayName"};
    static constexpr sql::Column<&Account::avatarUrl, &AccountsCompanion::avatarUrl> avatarUrl{.name = "avatar_url", .field = "avatarUrl"};
    // definition() copies the default unchanged after DEFAULT, so the single quotes that make it
    // an SQL string belong to the text.
    static constexpr sql::Column<&Account::protocol, &AccountsCompanion::protocol> protocol{
        .name = "protocol", .field = "protocol", .defaultSql = "'matrix'"};
    static constexpr sql::Column<&Account::isActive, &AccountsCompanion::isActive> isActive{
        .name = "is_active", .field = "isActive", .defaultSql = "0"};
    static constexpr sql::Column<&Account::createdAt, &AccountsCompanion::createdAt> createdAt{
        .name = "created_at", .field = "createdAt", .defaultSql = sql::kCurrentTimeDefault};

    // quotedColumnNames, createTableSql and readRow all walk this tuple, which keeps names and
    // values aligned. A column declared above but left out here would be neither created nor read.
    static constexpr auto columns =
        std::make_tuple(userId, homeserverUrl, accessToken, deviceId, displayName, avatarUrl, protocol, isActive, createdAt);
    // The user id alone is the key, whatever the protocol, so the same id cannot be stored once
    // per protocol.
    static constexpr auto primaryKey = std::make_tuple(userId);
};

} // namespace ostrel
