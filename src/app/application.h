#pragma once

#include "core/providers/provider_container.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

class AppProviders;
class InstanceGuard;
struct ShareHandOver;
class OstrelAppState;
class WindowGeometryKeeper;

// A headless picture of the window: at `size`, written to `path` as PNG once
// the first frames are drawn, after which the program quits.
struct ScreenshotRequest
{
    QString path;
    QSize size;
};

// The root view inside its provider container: registers the QML types,
// loads OstrelApp.qml and owns what it watches.
class Application
{
public:
    explicit Application(ProviderContainer &container);
    ~Application();

    // Keeps the window's size and place in `file` across runs; before load().
    void keepWindowGeometryIn(const QString &file) { m_geometryFile = file; }
    // Loads the root view and shows its window where keepWindowGeometryIn()
    // says, else at its first-run size within the screen; false when QML
    // failed to load.
    bool load();
    void takeScreenshot(const ScreenshotRequest &request);
    // Shows the window above the others and gives it the focus.
    void bringToFront();
    // Shares what this start was given (`initial`) and, from now on, what
    // later starts hand over through `instance`, whose window comes forward.
    void takeHandOvers(InstanceGuard &instance, const ShareHandOver &initial);

    QQmlApplicationEngine &engine() { return m_engine; }
    // The root view's window; null before load().
    QQuickWindow *window() const;
    OstrelAppState &state() { return *m_state; }

private:
    void returnStartMemoryAfterFirstScreen(QQuickWindow *window);

    ProviderContainer &m_container;
    std::unique_ptr<AppProviders> m_providers;
    std::unique_ptr<OstrelAppState> m_state;
    QQmlApplicationEngine m_engine;
    QString m_geometryFile;
    // After the engine: it saves the window's last geometry before the
    // window goes.
    std::unique_ptr<WindowGeometryKeeper> m_geometry;
};

// Steps that must succeed before the first frame: the end-to-end-encryption
// library and SQLite (the media engine starts with the first player). Throws
// on failure.
void prepareNativeLibraries();

} // namespace ostrel
