#pragma once

#include "matrix/client/event_crypto.h"
#include "matrix/media/media_repository.h"
#include "matrix/store/client_store.h"
#include "matrix/transport/http_transport.h"

#include <QHash>
#include <QString>

#include <memory>

namespace ostrel::matrix {

// What a client's rooms share with it: the transport, the store, who is
// logged in, the encryption hook and the media repository. Owned by the
// client, which outlives its rooms.
struct ClientContext
{
    explicit ClientContext(std::shared_ptr<ClientStore> clientStore) : store(std::move(clientStore)) {}

    HttpTransport transport;
    std::shared_ptr<ClientStore> store;
    QString userId;
    QString deviceId;
    std::shared_ptr<EventCrypto> crypto;
    MediaRepository media{transport};
    // Room id -> the other user of a direct chat, from "m.direct".
    QHash<QString, QString> directChatPartners;
};

} // namespace ostrel::matrix
