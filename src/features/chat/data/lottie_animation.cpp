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
#include <cmath>
#include <limits>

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

// Calls `take` with each value an animatable property may have: its one
// value, or the start and end of each keyframe.
template<typename Take>
void forEachValue(const QJsonObject &property, Take take)
{
    const QJsonValue value = property.value(QLatin1String("k"));
    const QJsonArray keyframes = value.toArray();
    if (!keyframes.isEmpty() && keyframes.first().isObject()) {
        for (const QJsonValue &keyframe : keyframes) {
            for (const char *end : {"s", "e"}) {
                if (keyframe.toObject().contains(QLatin1String(end)))
                    take(keyframe.toObject().value(QLatin1String(end)));
            }
        }
    } else {
        take(value);
    }
}

// A number, or the first number of an array.
double numberOf(const QJsonValue &value)
{
    return value.isArray() ? value.toArray().first().toDouble() : value.toDouble();
}

double largestNumber(const QJsonObject &property)
{
    double largest = 0;
    forEachValue(property, [&](const QJsonValue &value) { largest = std::max(largest, std::abs(numberOf(value))); });
    return largest;
}

double smallestNumber(const QJsonObject &property)
{
    double smallest = std::numeric_limits<double>::infinity();
    forEachValue(property, [&](const QJsonValue &value) { smallest = std::min(smallest, std::abs(numberOf(value))); });
    return smallest;
}

// The largest width plus height of a size property.
double largestSides(const QJsonObject &property)
{
    double largest = 0;
    forEachValue(property, [&](const QJsonValue &value) {
        const QJsonArray size = value.toArray();
        largest = std::max(largest, std::abs(size.at(0).toDouble()) + std::abs(size.at(1).toDouble()));
    });
    return largest;
}

double lengthOf(const QJsonArray &point)
{
    return std::hypot(point.at(0).toDouble(), point.at(1).toDouble());
}

// The length of a path's control polygon, which no Bézier curve of it
// exceeds.
double controlPolygonLength(const QJsonObject &path)
{
    const QJsonArray vertices = path.value(QLatin1String("v")).toArray();
    const QJsonArray in = path.value(QLatin1String("i")).toArray();
    const QJsonArray out = path.value(QLatin1String("o")).toArray();
    double length = 0;
    for (qsizetype k = 0; k < vertices.size(); ++k) {
        const QJsonArray from = vertices.at(k).toArray();
        const QJsonArray to = vertices.at((k + 1) % vertices.size()).toArray();
        length += std::hypot(to.at(0).toDouble() - from.at(0).toDouble(), to.at(1).toDouble() - from.at(1).toDouble())
                  + 2 * (lengthOf(out.at(k).toArray()) + lengthOf(in.at(k).toArray()));
    }
    return length;
}

// At least as long as the outline of a path shape in its busiest frame.
double outlineLength(const QJsonObject &shape)
{
    const QString type = shape.value(QLatin1String("ty")).toString();
    if (type == QLatin1String("rc") || type == QLatin1String("el"))
        return 2 * largestSides(shape.value(QLatin1String("s")).toObject());
    if (type == QLatin1String("sr"))
        return 2 * largestNumber(shape.value(QLatin1String("pt")).toObject())
               * (largestNumber(shape.value(QLatin1String("or")).toObject()) + largestNumber(shape.value(QLatin1String("ir")).toObject()));
    if (type == QLatin1String("sh")) {
        double longest = 0;
        forEachValue(shape.value(QLatin1String("ks")).toObject(), [&](const QJsonValue &value) {
            longest = std::max(longest, controlPolygonLength(value.isArray() ? value.toArray().first().toObject() : value.toObject()));
        });
        return longest;
    }
    return 0;
}

// How many shapes an animation draws in its busiest frame, at most: each
// repeater multiplies what comes before it in its group by its largest
// number of copies, a precomposition layer costs its asset's layers, and a
// dashed stroke costs each dash it cuts the outlines before it into.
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
    // What the items of one group draw: shapes, and the length of the
    // outlines a stroke after them follows.
    struct Drawn
    {
        qint64 shapes = 0;
        double outlines = 0;
    };

    qint64 layers(const QJsonArray &list)
    {
        qint64 count = 0;
        for (const QJsonValue &value : list) {
            const QJsonObject layer = value.toObject();
            const QString asset = layer.value(QLatin1String("refId")).toString();
            const qint64 drawn = m_assets.contains(asset) ? assetCost(asset) : shapes(layer.value(QLatin1String("shapes")).toArray()).shapes;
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

    Drawn shapes(const QJsonArray &list)
    {
        Drawn drawn;
        for (const QJsonValue &value : list) {
            const QJsonObject shape = value.toObject();
            const QString type = shape.value(QLatin1String("ty")).toString();
            if (type == QLatin1String("gr")) {
                const Drawn group = shapes(shape.value(QLatin1String("it")).toArray());
                drawn.shapes = bounded(drawn.shapes + group.shapes);
                drawn.outlines = boundedLength(drawn.outlines + group.outlines);
            } else if (type == QLatin1String("rp")) {
                const qint64 copies = largestCopies(shape.value(QLatin1String("c")).toObject());
                drawn.shapes = bounded(drawn.shapes * copies);
                drawn.outlines = boundedLength(drawn.outlines * double(copies));
            } else if (shape.contains(QLatin1String("d")) && (type == QLatin1String("st") || type == QLatin1String("gs"))) {
                drawn.shapes = bounded(drawn.shapes + dashes(shape.value(QLatin1String("d")).toArray(), drawn.outlines));
            } else {
                drawn.shapes = bounded(drawn.shapes + 1);
                drawn.outlines = boundedLength(drawn.outlines + outlineLength(shape));
            }
        }
        return drawn;
    }

    // The dashes a stroke's pattern cuts `outlines` into, in the frame whose
    // pattern is shortest; a pattern of no length has no bound.
    qint64 dashes(const QJsonArray &pattern, double outlines) const
    {
        double period = 0;
        int dashCount = 0;
        for (const QJsonValue &value : pattern) {
            const QJsonObject entry = value.toObject();
            const QString name = entry.value(QLatin1String("n")).toString();
            if (name != QLatin1String("d") && name != QLatin1String("g"))
                continue;
            period += smallestNumber(entry.value(QLatin1String("v")).toObject());
            dashCount += name == QLatin1String("d") ? 1 : 0;
        }
        if (dashCount == 0)
            return 1;
        if (!(period > 0))
            return m_limit + 1;
        return qint64(std::min(std::ceil(outlines / period) * dashCount + 1, double(m_limit + 1)));
    }

    // The copies of a repeater, animated or not: the largest of its values.
    static qint64 largestCopies(const QJsonObject &copies)
    {
        return qint64(std::clamp(largestNumber(copies), 1.0, 1e12));
    }

    qint64 bounded(qint64 count) const { return std::min(count, m_limit + 1); }
    static double boundedLength(double length) { return std::min(length, 1e15); }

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
