// Interactive verification (SAS) on the reference client: the requests it
// makes and receives, by their flow id (the to-device transaction id, or the
// request event's id in a room), and the commands that drive them.

import { CryptoEvent, VerificationPhase, VerificationRequestEvent } from "matrix-js-sdk/lib/crypto-api/index.js";

import { waitFor } from "./session.mjs";
import { log } from "./stdio.mjs";

const phaseNames = {
    [VerificationPhase.Unsent]: "unsent",
    [VerificationPhase.Requested]: "requested",
    [VerificationPhase.Ready]: "ready",
    [VerificationPhase.Started]: "started",
    [VerificationPhase.Cancelled]: "cancelled",
    [VerificationPhase.Done]: "done",
};

export class Verifications {
    constructor(notify) {
        this.notify = notify;
        this.requests = new Map(); // flow id -> request
        this.received = []; // flow ids of requests from others, oldest first
    }

    listen(client) {
        client.on(CryptoEvent.VerificationRequestReceived, (request) => {
            const flowId = this.track(request);
            this.received.push(flowId);
            this.notify({ event: "verificationRequest", flowId, sender: request.otherUserId, deviceId: request.otherDeviceId });
        });
    }

    // Keeps the request, and lets its verifier answer a start from the other side.
    track(request) {
        const flowId = request.transactionId;
        this.requests.set(flowId, request);
        let verifying = false;
        const follow = () => {
            if (!verifying && request.verifier) {
                verifying = true;
                request.verifier.verify().catch((error) => log(`verification ${flowId} ended:`, error?.message ?? error));
            }
        };
        request.on(VerificationRequestEvent.Change, follow);
        follow();
        return flowId;
    }

    request(flowId) {
        const request = this.requests.get(flowId);
        if (!request) throw new Error(`no verification ${flowId}`);
        return request;
    }
}

const flowCommand = (run) => (session, args) => {
    if (args.flowId === undefined) throw new Error('missing argument "flowId"');
    return run(session.verifications.request(args.flowId), args, session);
};

export const verificationCommands = {
    // Asks one device (of this user or another) to verify over to-device messages.
    requestDeviceVerification: async (session, { userId, deviceId }) => {
        const request = await session.crypto.requestDeviceVerification(userId, deviceId);
        return { flowId: session.verifications.track(request) };
    },

    // Asks another user to verify in the direct room `roomId`.
    requestUserVerification: async (session, { userId, roomId }) => {
        const request = await session.crypto.requestVerificationDM(userId, roomId);
        return { flowId: session.verifications.track(request) };
    },

    // The next request from others not yet taken, received before or after the call.
    waitForVerificationRequest: async (session, { timeoutMs }) => {
        const flowId = await waitFor("a verification request", () => session.verifications.received.shift(), timeoutMs);
        const request = session.verifications.request(flowId);
        return { flowId, sender: request.otherUserId, deviceId: request.otherDeviceId };
    },

    acceptVerification: flowCommand(async (request) => {
        await request.accept();
        return {};
    }),

    // Once the other side is ready (its device is known only then).
    startSas: flowCommand(async (request, { timeoutMs }) => {
        await waitFor("the other side to be ready", () => request.phase === VerificationPhase.Ready, timeoutMs);
        await request.startVerification("m.sas.v1");
        return {};
    }),

    // The emoji and numbers once both keys are exchanged.
    sasShown: flowCommand(async (request, { timeoutMs }) => {
        const callbacks = await waitFor("the SAS", () => request.verifier?.getShowSasCallbacks(), timeoutMs);
        const emoji = (callbacks.sas.emoji ?? []).map(([symbol, name]) => ({ emoji: symbol, name }));
        return { emoji, decimal: callbacks.sas.decimal ?? [] };
    }),

    confirmSas: flowCommand(async (request, { match = true }) => {
        const callbacks = request.verifier?.getShowSasCallbacks();
        if (!callbacks) throw new Error("no SAS to confirm");
        if (match) callbacks.confirm().catch((error) => log("confirm failed:", error?.message ?? error));
        else callbacks.mismatch();
        return {};
    }),

    cancelVerification: flowCommand(async (request) => {
        if (request.phase !== VerificationPhase.Done && request.phase !== VerificationPhase.Cancelled) await request.cancel();
        return {};
    }),

    // Waits until the flow is done or cancelled.
    verificationEnd: flowCommand(async (request, { timeoutMs }) => {
        await waitFor("the end of the verification",
            () => request.phase === VerificationPhase.Done || request.phase === VerificationPhase.Cancelled, timeoutMs);
        return { phase: phaseNames[request.phase], code: request.cancellationCode ?? "" };
    }),

    deviceVerification: async (session, { userId, deviceId }) => {
        const status = await session.crypto.getDeviceVerificationStatus(userId, deviceId);
        return {
            verified: status?.isVerified() ?? false,
            locallyVerified: status?.localVerified ?? false,
            crossSigningVerified: status?.crossSigningVerified ?? false,
        };
    },
};
