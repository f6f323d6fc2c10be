#pragma once

#include "core/utils/logger.h"
#include "features/telegram/data/tdlib/td_lib_client.h"

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The names of Telegram users as TDLib knows them ("getUser"): the first
// and last name, or "User " + the id when both are empty. Found names are
// kept for the object's life; a failed lookup is logged, gives the fallback
// and is asked again next time.
class TelegramUserNames
{
public:
    TelegramUserNames(std::weak_ptr<TdLibClient> client, Logger log);

    QCoro::Task<QString> nameOf(qint64 userId);

private:
    std::weak_ptr<TdLibClient> m_client;
    Logger m_log;
    QHash<qint64, QString> m_names;
};

} // namespace ostrel
