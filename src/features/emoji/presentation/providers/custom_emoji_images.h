#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

class EmojiRepository;

// The pictures of custom emoji that conversations show by shortcode (the
// custom-emoji reaction chips): the local emoji of that shortcode, else the
// address the user's own image pack gives it. A shortcode is looked up in
// the store once, when a view first wants it; the own pack follows the
// account data as it changes.
class CustomEmojiImages : public QObject
{
    Q_OBJECT
    // shortcode -> {"path": local file or "", "animated": bool, "mxcUrl": the
    // own pack's address or ""}; only shortcodes that have either.
    Q_PROPERTY(QVariantMap images READ images NOTIFY imagesChanged)

public:
    CustomEmojiImages(std::shared_ptr<EmojiRepository> repository, std::shared_ptr<matrix::MatrixClient> client, QObject *parent = nullptr);

    QVariantMap images() const { return m_images; }
    // Looks the shortcode up unless that was done already.
    Q_INVOKABLE void want(const QString &shortcode);
    // The image source of a content address on the current homeserver: a
    // thumbnail of that side, or the whole picture when it is 0; empty
    // without a Matrix client or for an address that is not "mxc://".
    Q_INVOKABLE QString imageSource(const QString &contentAddress, int thumbnailSide) const;

Q_SIGNALS:
    void imagesChanged();

private:
    QCoro::Task<> lookUp(QString shortcode);
    void readOwnPack();
    void rebuild();

    std::shared_ptr<EmojiRepository> m_repository;
    std::shared_ptr<matrix::MatrixClient> m_client;
    QSet<QString> m_asked;
    QHash<QString, QVariantMap> m_local;
    QHash<QString, QString> m_ownPack;
    QVariantMap m_images;
};

} // namespace ostrel
