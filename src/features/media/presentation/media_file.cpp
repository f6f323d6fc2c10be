/*
 * Takes one media reference from Idle through Preparing to Ready or Failed, for QML. `prepare`
 * starts the coroutine `run`, whose result reaches the properties through `finish`, while `reset`
 * goes back to Idle when the reference changes. The generation counter links them: a result counts
 * only if no reset came after its run began.
 */
#include "features/media/presentation/media_file.h"

#include "core/widgets/shared_view_support.h"
#include "features/media/presentation/providers/media_providers.h"

#include <QJSValue>
#include <QJsonObject>
#include <QPointer>

namespace ostrel {

namespace {

// QML hands over a model role's map or a script object.
QJsonObject jsonObjectOf(QVariant value)
{
    // Script values are unwrapped first, as the result may itself need one of the conversions
    // below. A value that is no map ends as an empty object, which `prepare` takes to mean a plain
    // attachment.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    if (value.metaType() == QMetaType::fromType<QJsonObject>())
        return value.toJsonObject();
    return QJsonObject::fromVariantMap(value.toMap());
}

} // namespace

MediaFile::MediaFile(QObject *parent) : QObject(parent)
{
    connect(this, &MediaFile::referenceChanged, this, &MediaFile::reset);
}

void MediaFile::reset()
{
    // A run started at generation 3 finds 4 when it returns, so its result is dropped.
    ++m_generation;
    m_status = Status::Idle;
    m_path.clear();
    m_error.clear();
    m_failure = Failure::None;
    Q_EMIT statusChanged();
}

void MediaFile::prepare()
{
    if (m_status == Status::Preparing || m_status == Status::Ready)
        return;
    if (!m_localPath.isEmpty()) {
        finish(PlayableFile{.path = m_localPath});
        return;
    }
    ProviderContainer *container = providerContainerOf(this);
    if (!container)
        return;
    MediaReference reference{.mediaIsLocalFile = m_mediaIsLocalFile, .mediaUrl = m_mediaUrl, .encryptedFile = std::nullopt};
    const QJsonObject encrypted = jsonObjectOf(m_encryptedFile);
    if (!encrypted.isEmpty())
        reference.encryptedFile = encrypted;
    // Set before `run`, which can finish without suspending when the file is already on disk; set
    // afterwards, Preparing would overwrite Ready.
    m_status = Status::Preparing;
    m_error.clear();
    Q_EMIT statusChanged();
    run(container->read(playableMediaProvider), std::move(reference), m_generation);
}

QCoro::Task<> MediaFile::run(std::shared_ptr<PlayableMediaRepository> media, MediaReference reference, int generation)
{
    QPointer<MediaFile> self(this);
    const PlayableFile file = co_await media->localFile(std::move(reference));
    // The pointer is tested before the generation, because the object may have been destroyed
    // during the await.
    if (self && self->m_generation == generation)
        self->finish(file);
}

void MediaFile::finish(const PlayableFile &file)
{
    m_path = file.path.value_or(QString());
    m_status = file.path ? Status::Ready : Status::Failed;
    m_failure = static_cast<Failure>(file.failure);
    // The cast above needs both enums in the same order. The assertion compares only the last
    // value, so change the two enums together.
    static_assert(static_cast<int>(PlayableFile::Failure::Other) == static_cast<int>(Failure::Other));
    switch (file.failure) {
    case PlayableFile::Failure::None:
        m_error.clear();
        break;
    case PlayableFile::Failure::InvalidAddress:
        m_error = tr("Invalid media URL");
        break;
    case PlayableFile::Failure::HttpStatus:
        m_error = tr("Download failed (%1)").arg(file.httpStatus);
        break;
    case PlayableFile::Failure::Other:
        m_error = tr("Failed to load video: %1").arg(file.message);
        break;
    }
    Q_EMIT statusChanged();
}

} // namespace ostrel
