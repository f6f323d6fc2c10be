#pragma once

class QObject;
class QQmlEngine;

namespace ostrel {

class ProviderContainer;

// What the shared QML components need from C++, installed into `engine`
// before it loads QML: the singletons `StringX`, `DateTimeX` and
// `ToastOverlay` of the module Ostrel, and the image provider "media" for
// authenticated pictures.
void installSharedViewSupport(QQmlEngine &engine, ProviderContainer &container);

// The container of the engine that created `qmlObject`; null for an object
// outside such an engine.
ProviderContainer *providerContainerOf(const QObject *qmlObject);

} // namespace ostrel
