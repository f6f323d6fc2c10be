#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace ostrel {

// Levels of the hierarchical log, with their printed names.
enum class LogLevel { All = 0, Finest = 300, Finer = 400, Fine = 500, Config = 700, Info = 800, Warning = 900, Severe = 1000, Shout = 1200, Off = 2000 };

QString logLevelName(LogLevel level);

struct LogRecord
{
    LogLevel level;
    QDateTime time;     // local wall-clock time, kept to the microsecond
    int microsecond;    // 0..999 within `time`'s millisecond
    QString loggerName;
    QString message;
    std::optional<QString> error;
};

// One line "LEVEL: time: logger: message", then "Error: error" when the
// record carries one; no trailing newline.
QString formatLogRecord(const LogRecord &record);

// A named logger. Every record goes to the root listener, if the root level
// lets it through.
class Logger
{
public:
    explicit Logger(QString name) : m_name(std::move(name)) {}

    const QString &name() const { return m_name; }

    void log(LogLevel level, const QString &message, std::optional<QString> error = std::nullopt) const;
    void finest(const QString &message) const { log(LogLevel::Finest, message); }
    void fine(const QString &message) const { log(LogLevel::Fine, message); }
    void info(const QString &message) const { log(LogLevel::Info, message); }
    void warning(const QString &message, std::optional<QString> error = std::nullopt) const { log(LogLevel::Warning, message, std::move(error)); }
    void severe(const QString &message, std::optional<QString> error = std::nullopt) const { log(LogLevel::Severe, message, std::move(error)); }

private:
    QString m_name;
};

using LogSink = std::function<void(const QString &text)>;

// Sets the root level to ALL and prints every record, formatted, through
// `sink` (standard output by default). Qt's own messages are logged too, under
// their category's name. Records may come from any thread.
void setupLogging();
void setupLogging(LogSink sink);

} // namespace ostrel
