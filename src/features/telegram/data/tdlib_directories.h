#pragma once

#include <QString>

#include <stdexcept>

namespace ostrel {

// A TDLib directory that must not be touched: it belongs to no Telegram
// account, or a running client uses it.
class TdLibDirectoryRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where TDLib keeps its databases: one directory per Telegram account,
// "tdlib_" + the account user id, and "tdlib_login_temp" for a sign-in
// attempt, all in the application support directory. A directory that a
// running client uses is claimed, and is never deleted while claimed.
class TdLibDirectories
{
public:
    TdLibDirectories() = delete;

    // Whether the account user id is "tg_" followed by digits.
    static bool isAccountId(const QString &accountUserId);
    // The account's directory; throws TdLibDirectoryRefused for a user id
    // that is not "tg_" followed by digits (it must name no other path).
    static QString account(const QString &accountUserId);
    static QString login();

    // Creates the directory with any missing parents; throws on failure.
    static void create(const QString &path);
    // Whether TDLib has written into the directory.
    static bool holdsData(const QString &path);
    // Deletes the directory with everything in it; false when there was none.
    // Throws TdLibDirectoryRefused when it is claimed, and std::runtime_error
    // when its real path is not inside the application support directory or
    // it cannot be deleted.
    static bool remove(const QString &path);
    // Replaces `target` with `source` (renamed); both must be removable.
    static void replace(const QString &source, const QString &target);

    static void claim(const QString &path);
    static void release(const QString &path);
    static bool isClaimed(const QString &path);
};

} // namespace ostrel
