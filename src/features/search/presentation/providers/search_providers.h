#pragma once

#include "core/providers/provider_container.h"
#include "features/search/presentation/providers/search_notifier.h"
#include "database/database.h"
#include "matrix/client/matrix_client.h"

namespace ostrel {

// The local index's hits for `text` across every account and room: at most
// 50, newest first.
QCoro::Task<std::vector<MessageSearchResult>> localMessageSearch(std::shared_ptr<OstrelDatabase> database, QString text);

// The homeserver's first page of message hits for `text`, most recent
// first, without the rooms the client knows as encrypted (the local index
// covers those) and without events lacking a text body.
QCoro::Task<std::vector<MessageSearchResult>> serverMessageSearch(std::shared_ptr<matrix::MatrixClient> client, QString text);

// A hit's room as `client` knows it: its display name and the download
// address of its picture; the room id and no picture without a client or
// when the client does not know the room.
SearchHitRoom searchHitRoom(const matrix::MatrixClient *client, const QString &roomId);

// The application's one global search; kept for the whole run, so the last
// answer stays while the screen is closed and reopened.
extern const Provider<SearchNotifier> searchProvider;

} // namespace ostrel
