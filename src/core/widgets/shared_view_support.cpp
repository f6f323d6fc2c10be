/*
 * Registers the QML singletons once per process, then ties each engine to its container. The tie
 * is a dynamic property on the engine, which providerContainerOf reads back from an object's
 * engine; the image provider is given the same container directly.
 */
#include "core/widgets/shared_view_support.h"

#include "core/extensions/extensions_qml.h"
#include "core/utils/authenticated_image_provider.h"
#include "core/utils/start_folders.h"
#include "core/widgets/toast_overlay.h"

#include <QQmlEngine>

#include <mutex>

namespace ostrel {
namespace {

constexpr auto uri = "Ostrel";
constexpr auto containerProperty = "ostrelProviderContainer";

template<typename T>
void registerStateless(const char *name)
{
    // QML calls this factory when an engine first needs the singleton, and that engine then owns
    // the object.
    qmlRegisterSingletonType<T>(uri, 1, 0, name, [](QQmlEngine *, QJSEngine *) -> QObject * { return new T; });
}

void registerTypes()
{
    registerStateless<StringXQml>("StringX");
    registerStateless<DateTimeXQml>("DateTimeX");
    registerStateless<StartFolders>("StartFolders");
    qmlRegisterSingletonType<ToastOverlay>(uri, 1, 0, "ToastOverlay",
                                           [](QQmlEngine *engine, QJSEngine *) -> QObject * { return new ToastOverlay(engine); });
}

} // namespace

void installSharedViewSupport(QQmlEngine &engine, ProviderContainer &container)
{
    // QML type registration is process-wide, while this function runs per engine.
    static std::once_flag registered;
    std::call_once(registered, registerTypes);
    // A bare pointer: the engine does not own the container, and the cast back must name exactly
    // ProviderContainer.
    engine.setProperty(containerProperty, QVariant::fromValue(static_cast<void *>(&container)));
    engine.addImageProvider(QLatin1String(AuthenticatedImageProvider::providerId), new AuthenticatedImageProvider(container));
}

ProviderContainer *providerContainerOf(const QObject *qmlObject)
{
    const QQmlEngine *engine = qmlEngine(qmlObject);
    // An engine without the property gives an invalid QVariant, which reads as a null pointer.
    return engine ? static_cast<ProviderContainer *>(engine->property(containerProperty).value<void *>()) : nullptr;
}

} // namespace ostrel
