/*
 * Sends log records, Qt's own messages included, to one sink for the whole process. A Logger holds
 * only a name; level and sink live in a shared root behind a mutex, and log() filters, stamps,
 * formats and delivers while holding it. Until setupLogging stores a sink, records are dropped.
 */
#include "core/utils/logger.h"

#include <QMutex>

#include <chrono>
#include <cstdio>

namespace ostrel {
namespace {

struct RootLogger
{
    QMutex mutex;
    LogLevel level = LogLevel::Info;
    LogSink sink;
};

RootLogger &root()
{
    // Built on first use, so a logger used during static initialization finds it ready.
    static RootLogger instance;
    return instance;
}

LogLevel levelOfQtMessage(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Fine;
    case QtInfoMsg:
        return LogLevel::Info;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return LogLevel::Severe;
    }
    return LogLevel::Info;
}

void forwardQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *category = context.category ? context.category : "default";
    Logger(QString::fromLatin1(category)).log(levelOfQtMessage(type), message);
    // The message has gone to the sink before the process ends.
    if (type == QtFatalMsg)
        std::abort();
}

void printToStandardOutput(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

} // namespace

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::All: return QStringLiteral("ALL");
    case LogLevel::Finest: return QStringLiteral("FINEST");
    case LogLevel::Finer: return QStringLiteral("FINER");
    case LogLevel::Fine: return QStringLiteral("FINE");
    case LogLevel::Config: return QStringLiteral("CONFIG");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Warning: return QStringLiteral("WARNING");
    case LogLevel::Severe: return QStringLiteral("SEVERE");
    case LogLevel::Shout: return QStringLiteral("SHOUT");
    case LogLevel::Off: return QStringLiteral("OFF");
    }
    return QString::number(static_cast<int>(level));
}

QString formatLogRecord(const LogRecord &record)
{
    QString time = record.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Microseconds follow the milliseconds directly, padded to three digits: .345 with 67 left
    // over reads .345067, while 0 leaves .345.
    if (record.microsecond != 0)
        time += QStringLiteral("%1").arg(record.microsecond, 3, 10, QLatin1Char('0'));
    QString text = QStringLiteral("%1: %2: %3: %4").arg(logLevelName(record.level), time, record.loggerName, record.message);
    if (record.error)
        text += QStringLiteral("\nError: ") + *record.error;
    return text;
}

void Logger::log(LogLevel level, const QString &message, std::optional<QString> error) const
{
    RootLogger &logger = root();
    // Stays locked through the sink call, which keeps records from several threads apart. The
    // mutex is not recursive, so a sink must not log, nor cause a Qt message on the same thread.
    QMutexLocker lock(&logger.mutex);
    if (level < logger.level || !logger.sink)
        return;
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // Splits one clock reading, so both parts agree: 1234567 microseconds give 1234 ms and 567.
    const LogRecord record{level, QDateTime::fromMSecsSinceEpoch(micros / 1000), static_cast<int>(micros % 1000), m_name, message, std::move(error)};
    logger.sink(formatLogRecord(record));
}

void setupLogging()
{
    setupLogging(printToStandardOutput);
}

void setupLogging(LogSink sink)
{
    RootLogger &logger = root();
    {
        QMutexLocker lock(&logger.mutex);
        logger.level = LogLevel::All;
        logger.sink = std::move(sink);
    }
    // Comes after the sink is stored, so the first forwarded message already finds it.
    qInstallMessageHandler(forwardQtMessage);
}

} // namespace ostrel
