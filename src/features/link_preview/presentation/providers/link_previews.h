#pragma once

#include "features/link_preview/data/link_preview_repository.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace ostrel {

// The preview card of one address, as views bind to it: empty until the
// fetch ends, then the page's texts when it had any (`hasPreview`), and its
// picture (`pictureSource`, fetched through the same checks) once it came.
class LinkPreview : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString siteName READ siteName NOTIFY changed)
    Q_PROPERTY(QString pictureSource READ pictureSource NOTIFY changed)

public:
    using QObject::QObject;

    bool ready() const { return m_ready; }
    bool hasPreview() const { return m_data.has_value(); }
    QString title() const { return m_data ? m_data->title.value_or(QString()) : QString(); }
    QString description() const { return m_data ? m_data->description.value_or(QString()) : QString(); }
    QString imageUrl() const { return m_data ? m_data->imageUrl.value_or(QString()) : QString(); }
    QString siteName() const { return m_data ? m_data->siteName.value_or(QString()) : QString(); }
    QString pictureSource() const { return m_pictureSource; }

    void settle(std::optional<LinkPreviewData> data);
    void setPicture(const QString &source);

Q_SIGNALS:
    void changed();

private:
    bool m_ready = false;
    std::optional<LinkPreviewData> m_data;
    QString m_pictureSource;
};

// The cards of the run, one per address, each fetched once.
class LinkPreviews : public QObject
{
    Q_OBJECT

public:
    explicit LinkPreviews(std::shared_ptr<LinkPreviewRepository> repository, QObject *parent = nullptr);

    // Owned by this object; the same one for the same address.
    Q_INVOKABLE ostrel::LinkPreview *preview(const QString &address);

private:
    QCoro::Task<> load(QString address, LinkPreview *card);

    std::shared_ptr<LinkPreviewRepository> m_repository;
    QHash<QString, LinkPreview *> m_cards;
};

} // namespace ostrel
