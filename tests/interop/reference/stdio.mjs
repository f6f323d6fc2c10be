// The driver's two channels. Standard output carries the protocol only: one
// JSON object a line. Everything else, the SDK's own console logging included,
// goes to standard error, with access tokens masked. This module must be
// imported before the SDK, whose logger binds the console methods on load.

import { format } from "node:util";

const tokenPattern = /(syt_|access_token["=:\s]+)[^\s"&,]+/g;

function writeLog(text) {
    process.stderr.write(text.replace(tokenPattern, "$1<redacted>") + "\n");
}

for (const method of ["log", "info", "debug", "trace", "warn", "error"]) {
    console[method] = (...args) => writeLog(format(...args));
}

export function log(...args) {
    writeLog(`[driver] ${format(...args)}`);
}

export function emit(message) {
    process.stdout.write(JSON.stringify(message) + "\n");
}
