#include "matrix/e2ee/e2ee_log.h"

Q_LOGGING_CATEGORY(lcE2ee, "ostrel.matrix.e2ee")
