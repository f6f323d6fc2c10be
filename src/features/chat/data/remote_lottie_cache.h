#pragma once

#include "core/utils/logger.h"
#include "features/chat/data/lottie_animation.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

namespace matrix {
class MatrixClient;
}

// Remote animated stickers by content address, for the run: each address is
// downloaded and decoded once, however many rows show it at the same time.
// A failed load is not remembered, so the next showing tries again.
class RemoteLottieCache : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    std::shared_ptr<LottieAnimation> find(const QString &contentAddress) const { return m_loaded.value(contentAddress); }
    bool isLoading(const QString &contentAddress) const { return m_loading.contains(contentAddress); }
    // Starts the download through `client` unless it runs already; `finished`
    // follows in every case.
    void load(const QString &contentAddress, std::shared_ptr<matrix::MatrixClient> client);

Q_SIGNALS:
    // find() holds the animation when the load succeeded.
    void finished(const QString &contentAddress);

private:
    QCoro::Task<> fetch(QString contentAddress, std::shared_ptr<matrix::MatrixClient> client);

    QHash<QString, std::shared_ptr<LottieAnimation>> m_loaded;
    QSet<QString> m_loading;
    Logger m_log{QStringLiteral("StickerContent")};
};

} // namespace ostrel
