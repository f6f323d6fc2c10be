// The QML plugin of the sanitizer build, where the core is a shared library
// that registers the module itself as it is loaded. Programs name the plugin
// (Q_IMPORT_QML_PLUGIN) as they do in the normal build, whose plugin is
// static; this one only answers to that name.

#include <QtQml/qqmlextensionplugin.h>

class OstrelPlugin : public QQmlEngineExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    using QQmlEngineExtensionPlugin::QQmlEngineExtensionPlugin;
};

#include "shared_core_plugin.moc"
