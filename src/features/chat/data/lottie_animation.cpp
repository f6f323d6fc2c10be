#include "features/chat/data/lottie_animation.h"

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

} // namespace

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

std::shared_ptr<LottieAnimation> LottieAnimation::loadCompressed(const QByteArray &bytes)
{
    const std::optional<QByteArray> json = inflateGzip(bytes, maxDocumentBytes);
    return json ? parse(*json) : nullptr;
}

std::shared_ptr<LottieAnimation> LottieAnimation::parse(const QByteArray &json)
{
    if (json.isEmpty() || !nestsAtMost(json, maxNestingDepth))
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
    QImage image(bounded, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(image.width()), size_t(image.height()),
                             size_t(image.bytesPerLine()));
    m_animation->renderSync(size_t(((index % m_frameCount) + m_frameCount) % m_frameCount), surface);
    return image;
}

} // namespace ostrel
