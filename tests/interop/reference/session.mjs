// One logged-in reference client: the SDK with its Rust crypto in memory, the
// messages it has read so far, and the notices it sends about them.

import * as sdk from "matrix-js-sdk";
import { AllDevicesIsolationMode, CryptoEvent } from "matrix-js-sdk/lib/crypto-api/index.js";

import { SecretStorageKeys } from "./security.mjs";
import { log } from "./stdio.mjs";
import { Verifications } from "./verification.mjs";

const defaultTimeoutMs = 20000;
const pollMs = 50;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check` until it yields something truthy, which it returns.
export async function waitFor(what, check, timeoutMs = defaultTimeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const found = await check();
        if (found) return found;
        if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
        await sleep(pollMs);
    }
}

export class Session {
    constructor(notify) {
        this.notify = notify;
        this.client = null;
        // Readable messages by event id, in the order they became readable.
        this.messages = new Map();
        // "eventId code" of the decryption failures already reported.
        this.failures = new Set();
        this.verifications = new Verifications(notify);
        this.secretStorage = new SecretStorageKeys();
    }

    get loggedIn() {
        if (!this.client) throw new Error("not logged in");
        return this.client;
    }

    get crypto() {
        return this.loggedIn.getCrypto();
    }

    async login({ homeserver, user, password, deviceId, displayName }) {
        if (this.client) throw new Error("already logged in");
        const response = await sdk.createClient({ baseUrl: homeserver }).loginRequest({
            type: "m.login.password",
            identifier: { type: "m.id.user", user },
            password,
            device_id: deviceId,
            initial_device_display_name: displayName ?? "reference client",
        });
        const client = sdk.createClient({
            baseUrl: homeserver,
            userId: response.user_id,
            deviceId: response.device_id,
            accessToken: response.access_token,
            cryptoCallbacks: this.secretStorage.callbacks(),
        });
        await client.initRustCrypto({ useIndexedDB: false });
        // Room keys go to every device of the room's members, verified or not.
        const crypto = client.getCrypto();
        crypto.globalBlacklistUnverifiedDevices = false;
        crypto.setDeviceIsolationMode(new AllDevicesIsolationMode(false));
        this.client = client;
        this.listen(client);
        const prepared = new Promise((resolve) =>
            client.on(sdk.ClientEvent.Sync, (state) => state === sdk.SyncState.Prepared && resolve()),
        );
        await client.startClient({ initialSyncLimit: 20 });
        await prepared;
        await this.waitForOwnKeysUploaded();
        const keys = await crypto.getOwnDeviceKeys();
        log(`logged in as ${response.user_id}, device ${response.device_id}`);
        return { userId: response.user_id, deviceId: response.device_id, ed25519: keys.ed25519, curve25519: keys.curve25519 };
    }

    // Others can only encrypt for this device once the server has its keys.
    async waitForOwnKeysUploaded() {
        const client = this.loggedIn;
        const userId = client.getUserId();
        await waitFor("the device keys to reach the server", async () => {
            const response = await client.downloadKeysForUsers([userId]);
            return response.device_keys?.[userId]?.[client.getDeviceId()];
        });
    }

    listen(client) {
        client.on(sdk.RoomEvent.Timeline, (event) => this.consider(event));
        client.on(sdk.MatrixEventEvent.Decrypted, (event) => this.consider(event));
        client.on(sdk.RoomMemberEvent.Membership, (_event, member) =>
            this.notify({ event: "membership", roomId: member.roomId, userId: member.userId, membership: member.membership }),
        );
        client.on(CryptoEvent.DevicesUpdated, (userIds) => this.notify({ event: "devicesUpdated", userIds }));
        this.verifications.listen(client);
        // To-device messages as the crypto hands them on, decrypted.
        client.on(sdk.ClientEvent.ToDeviceEvent, (event) => {
            const { session_key: _secret, ...content } = event.getContent();
            this.notify({ event: "toDevice", type: event.getType(), sender: event.getSender(), content });
        });
    }

    // Records a room message once it can be read, and reports failures to read it.
    consider(event) {
        if (event.isBeingDecrypted() || event.shouldAttemptDecryption() || event.status !== null) return;
        if (event.getUnsigned().transaction_id) return; // sent by this device
        if (event.isDecryptionFailure()) {
            const code = event.decryptionFailureReason;
            const key = `${event.getId()} ${code}`;
            if (this.failures.has(key)) return;
            this.failures.add(key);
            this.notify({ event: "undecryptable", ...describeWire(event), code });
            return;
        }
        if (event.getType() !== sdk.EventType.RoomMessage || this.messages.has(event.getId())) return;
        const message = {
            ...describeWire(event),
            type: event.getType(),
            content: event.getContent(),
            encrypted: event.isEncrypted(),
            ...(event.isEncrypted() ? { wire: event.event } : {}),
        };
        this.messages.set(message.eventId, message);
        this.notify({ event: "message", ...message });
    }

    findMessage({ roomId, eventId, body, sender }) {
        for (const message of this.messages.values()) {
            if (message.roomId !== roomId) continue;
            if (eventId !== undefined && message.eventId !== eventId) continue;
            if (body !== undefined && message.content.body !== body) continue;
            if (sender !== undefined && message.sender !== sender) continue;
            return message;
        }
        return undefined;
    }

    // True once the room is joined and, if it is encrypted, the crypto knows it.
    async roomReady(roomId) {
        const room = this.loggedIn.getRoom(roomId);
        if (room?.getMyMembership() !== sdk.KnownMembership.Join) return false;
        return !room.hasEncryptionStateEvent() || (await this.crypto.isEncryptionEnabledInRoom(roomId));
    }

    membershipOf(roomId, userId) {
        return this.loggedIn.getRoom(roomId)?.getMember(userId)?.membership;
    }

    // Sends event content to the room; in an encrypted room, only encrypted.
    async send(roomId, content) {
        const client = this.loggedIn;
        const room = client.getRoom(roomId);
        if (!room) throw new Error(`unknown room ${roomId}`);
        const { event_id: eventId } = await client.sendMessage(roomId, content);
        const sent = await waitFor(`the echo of ${eventId}`, () => room.findEventById(eventId));
        if (room.hasEncryptionStateEvent() && sent?.getWireType() !== sdk.EventType.RoomMessageEncrypted)
            throw new Error(`event ${eventId} went out unencrypted into an encrypted room`);
        return { eventId, sessionId: sent?.getWireContent().session_id };
    }

    async stop({ logout } = {}) {
        const client = this.client;
        if (!client) return;
        this.client = null;
        if (logout) await client.logout(true);
        client.stopClient();
    }
}

// What identifies an event and the Megolm session it was encrypted with.
function describeWire(event) {
    const wire = event.getWireContent();
    return {
        roomId: event.getRoomId(),
        eventId: event.getId(),
        sender: event.getSender(),
        ...(wire.session_id ? { sessionId: wire.session_id } : {}),
    };
}
