/*
 * Shows GIF search results as tiles, each with the best preview its files allow. setResults
 * compares the new list with the old one by id: the same GIFs in the same order are patched row by
 * row, and anything else resets the model. rowOf works out each row once, including the look at
 * the disk, and data() then answers from that stored row. A file that appears or vanishes later is
 * therefore noticed only when its result changes or the model is reset.
 */
#include "features/emoji/presentation/models/gif_result_list_model.h"

#include <QFileInfo>

namespace ostrel {

namespace {

// Ids alone are compared, so a GIF whose thumbnail path has changed still counts as the same. The
// sizes are tested first because this form of std::equal reads as many elements of `b` as `a` has.
bool sameGifsInOrder(const GifResults &a, const GifResults &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const GifResult &x, const GifResult &y) { return x.id == y.id; });
}

// A data address of the Base64 JPEG; empty when the text is no Base64.
QUrl minithumbnailUrlOf(const std::optional<QString> &minithumbnail)
{
    if (!minithumbnail)
        return {};
    const QByteArray text = minithumbnail->toLatin1();
    // The decoded bytes are dropped; decoding only tests the text, which then goes into the
    // address as it came.
    if (!QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors))
        return {};
    return QUrl(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(text));
}

} // namespace

GifResultListModel::Preview GifResultListModel::previewOf(const QString &thumbnailPath)
{
    if (thumbnailPath.isEmpty())
        return Preview::None;
    // The suffix is what follows the last dot, so "clip.MP4" is a video. A name without a dot has
    // an empty suffix and gives Other, not None, which is kept for an empty path.
    const QString suffix = QFileInfo(thumbnailPath).suffix().toLower();
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mpeg4"))
        return Preview::Video;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("png") || suffix == QLatin1String("webp"))
        return Preview::Image;
    return Preview::Other;
}

// The tiny preview is set first, so each early return still hands it to the tile. A missing file
// leaves the preview at None, and an unknown format leaves it at Other; in both cases the path and
// URL stay empty.
GifResultListModel::Row GifResultListModel::rowOf(const GifResult &result) const
{
    Row row;
    row.minithumbnailUrl = minithumbnailUrlOf(result.minithumbnail);
    if (!result.thumbnailPath)
        return row;
    const QString path = *result.thumbnailPath;
    if (!QFileInfo(path).isFile()) {
        m_log.fine(QStringLiteral("Thumb path missing on disk for ") + QString::number(result.id) + QStringLiteral(": ") + path);
        return row;
    }
    row.preview = previewOf(path);
    if (row.preview == Preview::Other) {
        m_log.fine(QStringLiteral("Unknown thumb format for ") + QString::number(result.id) + QStringLiteral(": ") + path);
        return row;
    }
    row.thumbnailPath = path;
    row.thumbnailUrl = QUrl::fromLocalFile(path);
    return row;
}

void GifResultListModel::setResults(const GifResults &results)
{
    if (sameGifsInOrder(m_results, results)) {
        for (qsizetype index = 0; index < results.size(); ++index) {
            if (m_results.at(index) == results.at(index))
                continue;
            // Both lists change together, since data() takes the id from m_results and the rest
            // from m_rows at the same index.
            m_results[index] = results.at(index);
            m_rows[index] = rowOf(results.at(index));
            Q_EMIT dataChanged(this->index(int(index)), this->index(int(index)));
        }
        return;
    }
    beginResetModel();
    m_results = results;
    m_rows.clear();
    for (const GifResult &result : results)
        m_rows.append(rowOf(result));
    endResetModel();
    logBreakdown();
    Q_EMIT resultsChanged();
}

// Counts by file name without looking at the disk, so a GIF whose file is missing counts by its
// suffix here though its row has no preview. The GIFs with a tiny preview are part of those
// without a path: "a.mp4", "b.gif" and one with only a tiny preview give 1 mpeg4, 0 image, 1
// noPath (1 have mini), 1 other (of 3).
void GifResultListModel::logBreakdown() const
{
    int videos = 0;
    int images = 0;
    int withoutPath = 0;
    int withMini = 0;
    int other = 0;
    for (const GifResult &result : m_results) {
        const Preview preview = previewOf(result.thumbnailPath.value_or(QString()));
        // The comparison adds 1 when true and 0 when false.
        videos += preview == Preview::Video;
        images += preview == Preview::Image;
        other += preview == Preview::Other;
        if (preview == Preview::None) {
            ++withoutPath;
            withMini += result.minithumbnail.has_value();
        }
    }
    m_log.info(QStringLiteral("Tile breakdown: %1 mpeg4, %2 image, %3 noPath (%4 have mini), %5 other (of %6)")
                   .arg(videos).arg(images).arg(withoutPath).arg(withMini).arg(other).arg(m_results.size()));
}

int GifResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GifResultListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case GifIdRole:
        return QString::number(m_results.at(index.row()).id);
    case PreviewRole:
        return int(row.preview);
    case ThumbnailUrlRole:
        return row.thumbnailUrl;
    case ThumbnailPathRole:
        return row.thumbnailPath;
    case MinithumbnailUrlRole:
        return row.minithumbnailUrl;
    default:
        return {};
    }
}

QHash<int, QByteArray> GifResultListModel::roleNames() const
{
    return {{GifIdRole, "gifId"}, {PreviewRole, "preview"}, {ThumbnailUrlRole, "thumbnailUrl"}, {ThumbnailPathRole, "thumbnailPath"},
            {MinithumbnailUrlRole, "minithumbnailUrl"}};
}

} // namespace ostrel
