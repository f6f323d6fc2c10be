#pragma once

// The stand-in world loaded by the real program the way it loads TDLib: the
// library that takes TDLib's place, and the fixture it reads its world from.

#include "core/providers/provider_container.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace ostrel::testing {

inline void useStandInLibrary(ProviderContainer &container)
{
    container.overrideWith(tdLibFfiProvider, [](Ref &) { return loadTdLibBinding(QStringLiteral(OSTREL_TDJSON_STANDIN)); });
}

// Writes the world to `path` for the library to read when it is loaded.
inline void useStandInWorld(const QString &path, const QJsonObject &world)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(world).toJson());
    file.close();
    qputenv("OSTREL_TELEGRAM_WORLD", QFile::encodeName(path));
}

} // namespace ostrel::testing
