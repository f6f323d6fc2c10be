/*
 * Backs an editor for the own status: it hands out the current text on attaching and publishes the
 * new one on request. A save passes through the saving flag, which goes up before the request and
 * down before the outcome is signalled.
 */
#include "features/profile/presentation/providers/status_editor.h"

#include "core/providers/async_value.h"
#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/profile/presentation/providers/presence_provider.h"
#include "matrix/client/matrix_client.h"

#include <QPointer>

namespace ostrel {

StatusEditor::StatusEditor(QObject *parent) : QObject(parent) {}

StatusEditor::StatusEditor(ProviderContainer &container, QObject *parent) : QObject(parent)
{
    attach(&container);
}

void StatusEditor::componentComplete()
{
    attach(providerContainerOf(this));
}

// The text is taken once: later changes of the status leave an open editor
// as it is.
void StatusEditor::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    m_initialText = m_container->read(ownStatusProvider)->text();
    Q_EMIT initialTextChanged();
}

void StatusEditor::save(const QString &text)
{
    // A second save during a running one is dropped, not queued.
    if (m_saving || !m_container)
        return;
    publish(text.trimmed());
}

QCoro::Task<> StatusEditor::publish(QString text)
{
    const std::shared_ptr<matrix::MatrixClient> client = m_container->read(activeMatrixClientProvider);
    if (!client || client->accessToken().isEmpty())
        co_return;
    // The editor may be closed while the request runs; the status is still published, but nothing
    // is signalled.
    QPointer<StatusEditor> self(this);
    setSaving(true);
    std::optional<QString> error;
    try {
        co_await setUserStatus(client, text);
    } catch (...) {
        // The error is carried out of the handler so that success and failure both clear the
        // saving flag first; a slot of either signal can then save again.
        error = describeException(std::current_exception());
    }
    if (!self)
        co_return;
    setSaving(false);
    if (error)
        Q_EMIT failed(QStringLiteral("Failed to set status: ") + *error);
    else
        Q_EMIT saved(text);
}

void StatusEditor::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}

} // namespace ostrel
