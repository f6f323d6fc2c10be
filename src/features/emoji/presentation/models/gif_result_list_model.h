#pragma once

#include <QAbstractListModel>
#include <QUrl>

#include "core/utils/logger.h"
#include "features/emoji/domain/gif_result.h"

namespace ostrel {

// GIFs as the picker's grid shows them: each with its preview, which is a
// looping MPEG-4 thumbnail, a still picture, or neither (then the tiny
// preview, or a placeholder). A list that keeps its GIFs in their order, as
// when a thumbnail download patches one of them, changes those rows alone,
// so that the other tiles keep playing.
class GifResultListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY resultsChanged)

public:
    enum class Preview { Video, Image, None, Other };
    Q_ENUM(Preview)
    enum Role { GifIdRole = Qt::UserRole + 1, PreviewRole, ThumbnailUrlRole, ThumbnailPathRole, MinithumbnailUrlRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    const GifResults &results() const { return m_results; }
    void setResults(const GifResults &results);

    // By the thumbnail's file name, whatever its letter case.
    static Preview previewOf(const QString &thumbnailPath);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void resultsChanged();

private:
    struct Row
    {
        Preview preview = Preview::None;
        QUrl thumbnailUrl;
        QString thumbnailPath;
        QUrl minithumbnailUrl;
    };
    Row rowOf(const GifResult &result) const;
    void logBreakdown() const;

    GifResults m_results;
    QList<Row> m_rows;
    Logger m_log{QStringLiteral("GifPicker")};
};

} // namespace ostrel
