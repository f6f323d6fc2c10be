#include "features/chat/data/lottie_animation.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <rlottie.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace ostrel {
namespace {

constexpr int defaultFrameRate = 30;
constexpr int maxFrameRate = 60;
constexpr int maxFrameSide = 1024;

// Whether the JSON nests no deeper than `limit` (brackets inside strings
// do not count).
bool nestsAtMost(const QByteArray &json, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char character : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                inString = false;
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (++depth > limit)
                return false;
        } else if (character == ']' || character == '}') {
            --depth;
        }
    }
    return true;
}

// How many shapes an animation draws in its busiest frame, at most: each
// repeater multiplies what comes before it in its group by its largest
// number of copies, and a precomposition layer costs its asset's layers.
// Stops counting past `limit`.
class DrawnShapeCount
{
public:
    DrawnShapeCount(const QJsonObject &document, qint64 limit) : m_limit(limit)
    {
        for (const QJsonValue &asset : document.value(QLatin1String("assets")).toArray()) {
            const QJsonObject object = asset.toObject();
            m_assets.insert(object.value(QLatin1String("id")).toString(), object.value(QLatin1String("layers")).toArray());
        }
        m_total = layers(document.value(QLatin1String("layers")).toArray());
    }

    bool withinLimit() const { return m_total <= m_limit; }

private:
    qint64 layers(const QJsonArray &list)
    {
        qint64 count = 0;
        for (const QJsonValue &value : list) {
            const QJsonObject layer = value.toObject();
            const QString asset = layer.value(QLatin1String("refId")).toString();
            const qint64 drawn = m_assets.contains(asset) ? assetCost(asset) : shapes(layer.value(QLatin1String("shapes")).toArray());
            count = bounded(count + drawn);
        }
        return count;
    }

    // Each asset is counted once; one that contains itself has no bound.
    qint64 assetCost(const QString &id)
    {
        const auto known = m_assetCost.constFind(id);
        if (known != m_assetCost.constEnd())
            return *known;
        m_assetCost.insert(id, m_limit + 1);
        const qint64 cost = layers(m_assets.value(id));
        m_assetCost.insert(id, cost);
        return cost;
    }

    qint64 shapes(const QJsonArray &list)
    {
        qint64 count = 0;
        for (const QJsonValue &value : list) {
            const QJsonObject shape = value.toObject();
            const QString type = shape.value(QLatin1String("ty")).toString();
            if (type == QLatin1String("gr"))
                count = bounded(count + shapes(shape.value(QLatin1String("it")).toArray()));
            else if (type == QLatin1String("rp"))
                count = bounded(count * largestCopies(shape.value(QLatin1String("c")).toObject()));
            else
                count = bounded(count + 1);
        }
        return count;
    }

    // The copies of a repeater, animated or not: the largest of its values.
    static qint64 largestCopies(const QJsonObject &copies)
    {
        const QJsonValue value = copies.value(QLatin1String("k"));
        double largest = 1;
        const auto consider = [&](QJsonValue number) {
            if (number.isArray())
                number = number.toArray().first();
            largest = std::max(largest, number.toDouble(1));
        };
        if (value.isArray() && value.toArray().first().isObject()) {
            for (const QJsonValue &keyframe : value.toArray()) {
                consider(keyframe.toObject().value(QLatin1String("s")));
                consider(keyframe.toObject().value(QLatin1String("e")));
            }
        } else {
            consider(value);
        }
        return qint64(std::min(largest, 1e12));
    }

    qint64 bounded(qint64 count) const { return std::min(count, m_limit + 1); }

    qint64 m_limit;
    qint64 m_total = 0;
    QHash<QString, QJsonArray> m_assets;
    QHash<QString, qint64> m_assetCost;
};

} // namespace

QThreadPool &lottieThreads()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(2);
        return threads;
    }();
    return *pool;
}

bool isGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && uchar(bytes[0]) == 0x1F && uchar(bytes[1]) == 0x8B;
}

std::optional<QByteArray> inflateGzip(const QByteArray &compressed, qint64 maxBytes)
{
    if (!isGzip(compressed))
        return std::nullopt;
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper, not a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    QByteArray result;
    std::array<char, 64 * 1024> chunk{};
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(chunk.size() - stream.avail_out);
        if (result.size() + produced > maxBytes) {
            status = Z_MEM_ERROR;
            break;
        }
        result.append(chunk.data(), produced);
        // Input used up without the end of the stream: the file is cut short.
        if (status == Z_OK && stream.avail_in == 0 && produced == 0)
            status = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? std::optional<QByteArray>(result) : std::nullopt;
}

std::shared_ptr<LottieAnimation> LottieAnimation::load(const QByteArray &bytes)
{
    if (isGzip(bytes))
        return loadCompressed(bytes);
    return bytes.size() <= maxDocumentBytes ? parse(bytes) : nullptr;
}

std::shared_ptr<LottieAnimation> LottieAnimation::loadFile(const QString &path)
{
    QFile file(path);
    if (file.size() > maxFileBytes || !file.open(QIODevice::ReadOnly))
        return nullptr;
    return load(file.readAll());
}

std::shared_ptr<LottieAnimation> LottieAnimation::loadCompressed(const QByteArray &bytes)
{
    const std::optional<QByteArray> json = inflateGzip(bytes, maxDocumentBytes);
    return json ? parse(*json) : nullptr;
}

std::shared_ptr<LottieAnimation> LottieAnimation::parse(const QByteArray &json)
{
    if (json.isEmpty() || !nestsAtMost(json, maxNestingDepth))
        return nullptr;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject() || !DrawnShapeCount(document.object(), maxDrawnShapes).withinLimit())
        return nullptr;
    // No cache key: rlottie's own cache would keep every document for the run.
    std::unique_ptr<rlottie::Animation> animation =
        rlottie::Animation::loadFromData(std::string(json.constData(), size_t(json.size())), std::string(), std::string(), false);
    if (!animation || animation->totalFrame() == 0)
        return nullptr;
    return std::shared_ptr<LottieAnimation>(new LottieAnimation(std::move(animation)));
}

LottieAnimation::LottieAnimation(std::unique_ptr<rlottie::Animation> animation)
    : m_animation(std::move(animation))
    , m_frameCount(int(std::min<size_t>(m_animation->totalFrame(), size_t(1) << 20)))
{
    const double rate = m_animation->frameRate();
    m_frameRate = rate >= 1 ? std::min<double>(rate, maxFrameRate) : defaultFrameRate;
}

LottieAnimation::~LottieAnimation() = default;

QImage LottieAnimation::frame(int index, const QSize &size) const
{
    const QSize bounded = size.boundedTo(QSize(maxFrameSide, maxFrameSide));
    if (bounded.isEmpty())
        return {};
    const std::lock_guard lock(m_drawing);
    QImage image(bounded, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(image.width()), size_t(image.height()),
                             size_t(image.bytesPerLine()));
    m_animation->renderSync(size_t(((index % m_frameCount) + m_frameCount) % m_frameCount), surface);
    return image;
}

} // namespace ostrel
