#pragma once

#include <QString>

namespace ostrel::matrix {

// Where a native library that the program opens at run time is looked for:
// the working directory, then beside the executable (when a
// QCoreApplication exists), then the system's library search (the bare file
// name is returned).
QString locateRuntimeLibrary(const QString &fileName);

} // namespace ostrel::matrix
