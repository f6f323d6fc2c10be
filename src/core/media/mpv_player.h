#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct mpv_handle;
struct mpv_event;

namespace ostrel {

// One libmpv player. It plays local files only: `source` must be the
// absolute path of a regular file that exists (media from the network is
// downloaded, and decrypted, into the program's private folder first); any
// other source, and anything a file would make the player load besides it
// (playlist entries, references, network streams), is refused with an
// error. The user's mpv configuration, scripts, the web-video helper and
// mpv's own key bindings are all off.
//
// Made in QML it plays sound only; MpvVideoItem owns one that draws into
// the item. Playback starts as soon as a source is loaded, unless `paused`
// was set first.
class MpvPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted NOTIFY mutedChanged)
    // Plays the file again from the start, endlessly.
    Q_PROPERTY(bool loop READ loops WRITE setLoop NOTIFY loopChanged)
    // 0 to 100.
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    // The video covers its output, what overflows cut off, rather than
    // fitting inside it.
    Q_PROPERTY(bool cover READ covers WRITE setCover NOTIFY coverChanged)
    // True once the file is open, until it is closed or fails.
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    // Milliseconds.
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    // Why the source could not be played; empty while nothing failed.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    enum class Output { Sound, Video };

    explicit MpvPlayer(QObject *parent = nullptr) : MpvPlayer(Output::Sound, parent) {}
    explicit MpvPlayer(Output output, QObject *parent = nullptr);
    ~MpvPlayer() override;

    // Whether `source` is a path this player opens at all.
    static bool isPlayableSource(const QString &source);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);
    bool loops() const { return m_loop; }
    void setLoop(bool loop);
    int volume() const { return m_volume; }
    void setVolume(int volume);
    bool covers() const { return m_cover; }
    void setCover(bool cover);
    bool isLoaded() const { return m_loaded; }
    bool isPlaying() const { return m_loaded && !m_paused; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    QString error() const { return m_error; }

    Q_INVOKABLE void play() { setPaused(false); }
    Q_INVOKABLE void pause() { setPaused(true); }
    // To `positionMs`, within the file.
    Q_INVOKABLE void seek(qint64 positionMs);

    // For the video item's renderer; it keeps the handle alive while it
    // draws, after this player is gone.
    std::shared_ptr<mpv_handle> handle() const { return m_handle; }
    // A video player loads nothing before its output can draw (libmpv gives
    // up the video track otherwise); the video item opens the gate. When the
    // output is lost (the item left the scene) the file is opened again at
    // the same place once a new output is ready.
    void setOutputReady();
    void setOutputLost();

Q_SIGNALS:
    void sourceChanged();
    void pausedChanged();
    void mutedChanged();
    void loopChanged();
    void volumeChanged();
    void coverChanged();
    void loadedChanged();
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void errorChanged();
    // The end of the file was reached (not sent while looping).
    void finished();

private:
    void configure(Output output);
    void load();
    void unload();
    void processEvents();
    void handle(const mpv_event &event);
    void onPropertyChange(const mpv_event &event);
    void onHook(const mpv_event &event);
    void onEndFile(const mpv_event &event);
    void setLoaded(bool loaded);
    void setError(const QString &error);
    void setFlag(const char *name, bool value);

    std::shared_ptr<mpv_handle> m_handle;
    bool m_outputReady = false;
    // Where to start when the file is opened again for a new output (ms).
    qint64 m_resumeAt = 0;
    // The file's end that losing the output causes is not its error.
    bool m_outputLossEnding = false;
    QString m_source;
    bool m_paused = false;
    bool m_muted = false;
    bool m_loop = false;
    int m_volume = 100;
    bool m_cover = false;
    bool m_loaded = false;
    bool m_atEnd = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QString m_error;
    QString m_startError;
};

} // namespace ostrel
