/*
 * Adds one Matrix image to the user's own pack: it finds or makes the pack, refuses a shortcode
 * already held, downloads the image, writes the file and then stores the row. Each step relies on
 * the one before, and a failure leaves through fail() as an exception whose text says what went
 * wrong.
 */
#include "features/emoji/data/personal_emoji.h"

#include "core/utils/logger.h"
#include "features/emoji/data/emoji_files.h"
#include "features/emoji/data/emoji_image_download.h"
#include "features/emoji/data/emoji_repository.h"

#include <QDir>
#include <QSaveFile>

#include <stdexcept>

namespace ostrel {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QCoro::Task<qint64> personalPackId(EmojiRepository &repository)
{
    // Source, source id and the absent account together identify the pack, so they must stay the
    // same for later calls to find it again.
    EmojiPacksCompanion personal{.name = QStringLiteral("Personal"),
                                 .source = QStringLiteral("local"),
                                 .sourceId = std::optional<QString>(QStringLiteral("personal")),
                                 .accountId = std::optional<QString>(),
                                 .sortOrder = 0};
    const EmojiDao::PackUpsert pack = co_await repository.upsertPack(std::move(personal));
    co_return pack.id;
}

} // namespace

QCoro::Task<CustomEmoji> addEmojiFromMxc(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository,
                                         QString mxcUrl, QString shortcode, QString mimeType, std::optional<int> width,
                                         std::optional<int> height)
{
    const qint64 packId = co_await personalPackId(*repository);
    const QList<CustomEmoji> held = co_await repository->getEmojisForPack(packId);
    // Done before the download, so a taken shortcode costs no transfer and leaves no file. The
    // comparison is exact: "Cat" and "cat" can both be held.
    for (const CustomEmoji &emoji : held) {
        if (emoji.shortcode == shortcode)
            fail(QLatin1Char(':') + shortcode + QStringLiteral(": is already in your emoji"));
    }
    const std::optional<QByteArray> body = co_await downloadEmojiImage(*client, mxcUrl);
    if (!body)
        fail(QStringLiteral("Could not resolve MXC URL"));
    // Settled before the file is named, since both the extension and the stored row use it.
    if (mimeType.isEmpty())
        mimeType = emojiMimeTypeOf(*body);
    const QString directory = personalEmojiDirectory();
    if (!QDir().mkpath(directory))
        fail(QStringLiteral("Could not create ") + directory);
    QSaveFile file(freeEmojiFilePath(directory, shortcode, emojiFileExtension(mimeType, true)));
    // QSaveFile puts the file in place only on commit(), so a failed or short write leaves no
    // partial image under the final name. The row is inserted after this and thus points to a
    // complete file.
    if (!file.open(QIODevice::WriteOnly) || file.write(*body) != body->size() || !file.commit())
        fail(file.fileName() + QStringLiteral(": ") + file.errorString());

    CustomEmoji emoji{0, shortcode, file.fileName(), mxcUrl, mimeType, width, height, QStringLiteral("both")};
    const qint64 id = co_await repository->insertEmoji(packId, emoji);
    Logger(QStringLiteral("EmojiDetailSheet")).info(QStringLiteral("Added emoji :%1: (id=%2) from MXC").arg(shortcode).arg(id));
    co_return emoji;
}

} // namespace ostrel
