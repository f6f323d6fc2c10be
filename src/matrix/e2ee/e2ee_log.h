#pragma once

#include <QLoggingCategory>

// End-to-end encryption's log: refusals and failures, never key material.
Q_DECLARE_LOGGING_CATEGORY(lcE2ee)
