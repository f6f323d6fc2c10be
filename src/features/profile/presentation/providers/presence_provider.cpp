/*
 * Keeps the presence of Matrix users up to date and derives the own status from it. A presence
 * state takes its value from one initial fetch and from the client's change signal, both ending in
 * the same method that stores it and emits the change. The own status holds no copy: it reads
 * through to the shared presence state and passes its signal on. Publishing a status goes straight
 * to the client and does not touch these objects.
 */
#include "features/profile/presentation/providers/presence_provider.h"

#include "core/providers/async_value.h"
#include "core/utils/logger.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/client/matrix_client.h"

#include <QPointer>

namespace ostrel {

namespace {

const Logger logger(QStringLiteral("PresenceProvider"));

bool signedIn(const std::shared_ptr<matrix::MatrixClient> &client)
{
    return client && !client->accessToken().isEmpty();
}

} // namespace

PresenceState::PresenceState(QString userId, std::shared_ptr<matrix::MatrixClient> client, QObject *parent)
    : QObject(parent)
    , m_userId(std::move(userId))
    , m_client(signedIn(client) ? std::move(client) : nullptr)
{
    // A client that is not signed in was stored as null, so fetch, called only below this check,
    // can use it untested.
    if (!m_client)
        return;
    // Connected before the fetch starts, so that a change arriving during the request is not
    // missed.
    connect(m_client.get(), &matrix::MatrixClient::presenceChanged, this, [this](const QString &changedUser) {
        if (changedUser != m_userId)
            return;
        if (const auto presence = m_client->presence(m_userId))
            take(*presence);
    });
    fetch();
}

QCoro::Task<> PresenceState::fetch()
{
    QPointer<PresenceState> self(this);
    // These copies live in the coroutine: the client stays alive during the request, and the log
    // line can name the user even if this object is gone by then.
    const std::shared_ptr<matrix::MatrixClient> client = m_client;
    const QString userId = m_userId;
    try {
        const matrix::PresenceEvent presence = co_await client->currentPresence(userId);
        // A change seen meanwhile is newer than the answer.
        if (self && !m_value)
            take(presence);
    } catch (...) {
        logger.info(QStringLiteral("Could not fetch presence for ") + userId + QStringLiteral(": ") + describeException(std::current_exception()));
    }
}

void PresenceState::take(const matrix::PresenceEvent &presence)
{
    m_value = presence;
    Q_EMIT changed();
}

QString PresenceState::presenceType() const
{
    // A known presence whose type is empty also reads as "unknown", so this can differ from
    // isKnown.
    return m_value && !m_value->presence.isEmpty() ? m_value->presence : QStringLiteral("unknown");
}

QString statusLineOf(const QString &statusMessage)
{
    QString line = statusMessage;
    // "Away\n\nback\t" becomes "Away  back " here and "Away back" after simplified. The two
    // separators are named because Unicode does not class them as control characters.
    for (QChar &character : line) {
        if (character.category() == QChar::Other_Control || character == QChar::LineSeparator || character == QChar::ParagraphSeparator)
            character = QLatin1Char(' ');
    }
    return line.simplified();
}

OwnStatus::OwnStatus(std::shared_ptr<PresenceState> presence, QObject *parent)
    : QObject(parent)
    , m_presence(std::move(presence))
{
    if (m_presence)
        connect(m_presence.get(), &PresenceState::changed, this, &OwnStatus::changed);
}

std::optional<QString> OwnStatus::statusMessage() const
{
    // No value means the presence is not known; a known presence without a message gives an empty
    // string. text() makes both empty.
    if (!m_presence || !m_presence->isKnown())
        return std::nullopt;
    return m_presence->statusMessage();
}

const FamilyProvider<PresenceState> presenceProvider{"presenceProvider", [](Ref &ref, const QString &userId) {
    return makeValue<PresenceState>(userId, ref.watch(activeMatrixClientProvider));
}};

const Provider<OwnStatus> ownStatusProvider{"ownStatusProvider", [](Ref &ref) {
    const std::shared_ptr<matrix::MatrixClient> client = ref.watch(activeMatrixClientProvider);
    // An object without a presence is returned instead of null, so readers such as the status
    // editor can call it untested.
    if (!signedIn(client) || client->userId().isEmpty())
        return makeValue<OwnStatus>(nullptr);
    return makeValue<OwnStatus>(ref.watch(presenceProvider, client->userId()));
}};

QCoro::Task<> setUserStatus(std::shared_ptr<matrix::MatrixClient> client, QString message)
{
    try {
        co_await client->setPresence(QStringLiteral("online"), message);
    } catch (...) {
        logger.warning(QStringLiteral("Failed to set status: ") + describeException(std::current_exception()));
        // Thrown on after logging, so that the caller can report it: StatusEditor turns it into
        // its failed signal.
        throw;
    }
}

} // namespace ostrel
