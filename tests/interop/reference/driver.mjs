// The reference Matrix client of the interop tests, driven over standard
// input and output with one JSON object a line:
//   request  {"id": n, "cmd": "...", ...arguments}
//   reply    {"id": n, "ok": true, ...result} or {"id": n, "ok": false, "error": "..."}
//   notice   {"event": "...", ...} whenever something happens on its own
// Requests run concurrently; each gets exactly one reply. The driver exits
// after the reply to "shutdown", or when its standard input closes.

import { emit, log } from "./stdio.mjs";
// The SDK's Rust crypto needs an IndexedDB even when its store is in memory.
import "fake-indexeddb/auto";
import { createInterface } from "node:readline";

import { commands } from "./commands.mjs";
import { Session } from "./session.mjs";

const session = new Session(emit);

async function handle(line) {
    let request;
    try {
        request = JSON.parse(line);
    } catch {
        emit({ id: null, ok: false, error: `not a JSON request: ${line.slice(0, 200)}` });
        return;
    }
    const { id = null, cmd, ...args } = request;
    try {
        const run = commands[cmd];
        if (!run) throw new Error(`unknown command "${cmd}"`);
        emit({ id, ok: true, ...(await run(session, args)) });
    } catch (error) {
        log(`${cmd} failed:`, error);
        emit({ id, ok: false, error: error?.message ?? String(error) });
    }
    if (cmd === "shutdown") process.exit(0);
}

process.on("unhandledRejection", (error) => log("unhandled rejection:", error));

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on("line", (line) => line.trim() && handle(line));
input.on("close", async () => {
    await session.stop().catch((error) => log("stop failed:", error));
    process.exit(0);
});
