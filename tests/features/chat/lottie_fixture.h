#pragma once

// A small Lottie animation (a red square sliding across 100 x 100 over 30
// frames) and gzip compression, for the animated-sticker tests.

#include <QByteArray>
#include <QImage>

#include <zlib.h>

namespace ostrel::testing {

inline QByteArray slidingSquareLottie()
{
    return QByteArrayLiteral(
        R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":100,"h":100,"nm":"square","ddd":0,"assets":[],"layers":[)"
        R"({"ddd":0,"ind":1,"ty":4,"nm":"box","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
        R"("p":{"a":1,"k":[{"t":0,"s":[30,50,0],"e":[70,50,0],"i":{"x":[0.5],"y":[0.5]},"o":{"x":[0.5],"y":[0.5]}},{"t":30}]},)"
        R"("a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[{"ty":"gr","nm":"g","it":[)"
        R"({"ty":"rc","nm":"r","d":1,"s":{"a":0,"k":[40,40]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},)"
        R"({"ty":"fl","nm":"f","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},)"
        R"({"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],)"
        R"("ip":0,"op":30,"st":0,"bm":0}]})");
}

// A rectangle drawn `copies` times by a repeater, and that inside another
// repeater of `outerCopies`, inside a precomposition used `uses` times.
inline QByteArray repeatedSquareLottie(qint64 copies, qint64 outerCopies = 1, int uses = 1)
{
    const QByteArray repeater = R"({"ty":"rp","c":{"a":0,"k":%1},"o":{"a":0,"k":0},"m":1,)"
                                R"("tr":{"ty":"tr","p":{"a":0,"k":[1,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},)"
                                R"("r":{"a":0,"k":0},"so":{"a":0,"k":100},"eo":{"a":0,"k":100}}})";
    const QByteArray inner = R"({"ty":"gr","it":[{"ty":"rc","d":1,"s":{"a":0,"k":[4,4]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},)"
                             R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}},)"
                             + QByteArray(repeater).replace("%1", QByteArray::number(copies)) + "]}";
    const QByteArray shapes = "[" + inner + "," + QByteArray(repeater).replace("%1", QByteArray::number(outerCopies)) + "]";
    QByteArray layers;
    for (int i = 0; i < uses; ++i)
        layers += QByteArray(i ? "," : "") + R"({"ty":0,"refId":"comp","ks":{},"w":100,"h":100,"ip":0,"op":30,"st":0})";
    return R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":100,"h":100,"assets":[{"id":"comp","layers":[)"
           R"({"ty":4,"ks":{},"ip":0,"op":30,"st":0,"shapes":)" + shapes + "}]}],\"layers\":[" + layers + "]}";
}

// A circle of 80 stroked with the dash and the gap given as Lottie values
// (a number, or keyframes).
inline QByteArray dashedCircleLottie(const QByteArray &dash, const QByteArray &gap)
{
    return R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":100,"h":100,"assets":[],"layers":[{"ty":4,"ks":{},"ip":0,"op":30,"st":0,)"
           R"("shapes":[{"ty":"gr","it":[{"ty":"el","d":1,"s":{"a":0,"k":[80,80]},"p":{"a":0,"k":[50,50]}},)"
           R"({"ty":"st","c":{"a":0,"k":[0,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":2},"lc":1,"lj":1,"d":[)"
           R"({"n":"d","nm":"dash","v":{"a":0,"k":)" + dash + R"(}},{"n":"g","nm":"gap","v":{"a":0,"k":)" + gap + R"(}},)"
           R"({"n":"o","nm":"offset","v":{"a":0,"k":0}}]},)"
           R"({"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})";
}

// `repeat` copies of `data` as one gzip stream, compressed as they go, so
// that a large inflated size costs little memory here.
inline QByteArray gzip(const QByteArray &data, qint64 repeat = 1)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (qint64 i = 0; i < repeat; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        const int flush = i + 1 == repeat ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            status = deflate(&stream, flush);
            out.append(chunk.constData(), qsizetype(chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return out;
}

// Whether the picture holds more than one colour.
inline bool hasSeveralColours(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace ostrel::testing
