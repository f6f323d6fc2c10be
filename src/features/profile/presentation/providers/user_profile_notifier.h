#pragma once

#include "core/utils/next_pass_call.h"
#include "features/profile/presentation/providers/presence_provider.h"
#include "features/profile/presentation/providers/user_profile_provider.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

// One user's profile for the profile sheet: the kept profile of
// `userProfileProvider` and the status message of the user's presence
// (`presenceProvider`); both followed while the sheet is open.
class UserProfileNotifier : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The display name, else the user id.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)

public:
    explicit UserProfileNotifier(QObject *parent = nullptr);
    // Outside QML: over `container` at once.
    explicit UserProfileNotifier(ProviderContainer &container, QObject *parent = nullptr);

    const QString &userId() const { return m_userId; }
    void setUserId(const QString &userId);
    bool loading() const { return !m_profile || !m_profile->value(); }
    QString name() const;
    QString avatarUrl() const { return state().avatarUrl.value_or(QString()); }
    QString thumbnailUrl() const { return state().thumbnailUrl.value_or(QString()); }
    bool verified() const;
    QString statusMessage() const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void userIdChanged();
    void changed();

private:
    void attach(ProviderContainer *container);
    void reload();
    UserProfileState state() const;

    ProviderContainer *m_container = nullptr;
    QString m_userId;
    std::shared_ptr<UserProfileValue> m_profile;
    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<PresenceState> m_presence;
    NextPassCall m_reloadLater{this, [this] { reload(); }};
};

} // namespace ostrel
