// The driver's commands: each takes the session and the request's arguments
// and returns the fields of its reply, or throws to fail it.

import { randomBytes } from "node:crypto";
import * as sdk from "matrix-js-sdk";

import { decryptAttachment, encryptAttachment, sha256Hex } from "./attachments.mjs";
import { securityCommands } from "./security.mjs";
import { waitFor } from "./session.mjs";
import { verificationCommands } from "./verification.mjs";

// A command that fails at once when one of the `needed` arguments is missing.
function command(needed, run) {
    return (session, args) => {
        for (const name of needed) if (args[name] === undefined) throw new Error(`missing argument "${name}"`);
        return run(session, args);
    };
}

const megolm = { type: "m.room.encryption", state_key: "", content: { algorithm: "m.megolm.v1.aes-sha2" } };

export const commands = {
    login: command(["homeserver", "user", "password"], (session, args) => session.login(args)),

    createRoom: command([], async (session, { invite = [], name, encrypted = true, timeoutMs }) => {
        const { room_id: roomId } = await session.loggedIn.createRoom({
            preset: sdk.Preset.PrivateChat,
            invite,
            name,
            initial_state: encrypted ? [megolm] : [],
        });
        // Encrypted only once the encryption event is in; before that the
        // room would look ready as an unencrypted one.
        const encryptionKnown = () => !encrypted || session.loggedIn.getRoom(roomId)?.hasEncryptionStateEvent();
        await waitFor(`room ${roomId} to be ready`, async () =>
            encryptionKnown() && (await session.roomReady(roomId))
                && invite.every((userId) => session.membershipOf(roomId, userId) === "invite"),
            timeoutMs);
        return { roomId };
    }),

    join: command(["roomId"], async (session, { roomId, timeoutMs }) => {
        await session.loggedIn.joinRoom(roomId);
        await waitFor(`room ${roomId} to be ready`, () => session.roomReady(roomId), timeoutMs);
        return {};
    }),

    leave: command(["roomId"], async (session, { roomId, timeoutMs }) => {
        await session.loggedIn.leave(roomId);
        const self = session.loggedIn.getUserId();
        await waitFor(`the leave of ${roomId}`, () => session.membershipOf(roomId, self) === "leave", timeoutMs);
        return {};
    }),

    invite: command(["roomId", "userId"], async (session, { roomId, userId, timeoutMs }) => {
        await session.loggedIn.invite(roomId, userId);
        await waitFor(`the invite of ${userId}`, () => session.membershipOf(roomId, userId) === "invite", timeoutMs);
        return {};
    }),

    // Waits until this client's view of the room has the member in that state,
    // so that what it sends next is encrypted for the member's devices.
    waitForMember: command(["roomId", "userId"], async (session, { roomId, userId, membership = "join", timeoutMs }) => {
        await waitFor(`${userId} to be "${membership}" in ${roomId}`,
            () => session.membershipOf(roomId, userId) === membership, timeoutMs);
        return {};
    }),

    sendText: command(["roomId", "body"], (session, { roomId, body }) =>
        session.send(roomId, { msgtype: sdk.MsgType.Text, body })),

    // Sends `data` (base64), or else `size` random bytes, as an encrypted m.file.
    sendEncryptedFile: command(["roomId"], async (session, args) => {
        const { roomId, name = "attachment.bin", mimetype = "application/octet-stream", data, size = 4096 } = args;
        const plaintext = data !== undefined ? Buffer.from(data, "base64") : randomBytes(size);
        const { ciphertext, file } = encryptAttachment(plaintext);
        const { content_uri: url } = await session.loggedIn.uploadContent(ciphertext, {
            type: "application/octet-stream",
            includeFilename: false,
        });
        const content = {
            msgtype: sdk.MsgType.File,
            body: name,
            filename: name,
            info: { mimetype, size: plaintext.length },
            file: { ...file, url },
        };
        const sent = await session.send(roomId, content);
        return { ...sent, sha256: sha256Hex(plaintext), size: plaintext.length, file: content.file };
    }),

    waitForMessage: command(["roomId"], async (session, { roomId, eventId, body, sender, timeoutMs }) => {
        const what = `a message in ${roomId} matching ${JSON.stringify({ eventId, body, sender })}`;
        const message = await waitFor(what, () => session.findMessage({ roomId, eventId, body, sender }), timeoutMs);
        return { message };
    }),

    // Downloads an EncryptedFile (the `file` of an attachment's content).
    downloadAndDecrypt: command(["file"], async (session, { file }) => {
        const client = session.loggedIn;
        const url = client.mxcUrlToHttp(file.url, undefined, undefined, undefined, false, true, true);
        if (!url) throw new Error(`not a media URL: ${file.url}`);
        const response = await fetch(url, { headers: { Authorization: `Bearer ${client.getAccessToken()}` } });
        if (!response.ok) throw new Error(`download of ${file.url} failed: HTTP ${response.status}`);
        const plaintext = decryptAttachment(Buffer.from(await response.arrayBuffer()), file);
        return { sha256: sha256Hex(plaintext), size: plaintext.length };
    }),

    // Tries to decrypt an encrypted event as someone else received it (the
    // `wire` of a message notice): tells whether this device holds its key.
    decryptEvent: command(["event"], async (session, { event }) => {
        const copy = new sdk.MatrixEvent(structuredClone(event));
        await session.loggedIn.decryptEventIfNeeded(copy);
        if (copy.isDecryptionFailure()) return { decrypted: false, code: copy.decryptionFailureReason };
        return { decrypted: true, type: copy.getType(), content: copy.getContent() };
    }),

    // The devices this client knows for the user, fetched if it tracks none.
    devices: command(["userId"], async (session, { userId }) => {
        const map = await session.crypto.getUserDeviceInfo([userId], true);
        const devices = [...(map.get(userId)?.values() ?? [])].map((device) => ({
            deviceId: device.deviceId,
            ed25519: device.getFingerprint(),
            curve25519: device.getIdentityKey(),
            algorithms: device.algorithms,
            displayName: device.displayName,
        }));
        return { devices };
    }),

    logout: command([], async (session) => {
        await session.stop({ logout: true });
        return {};
    }),

    shutdown: command([], async (session) => {
        await session.stop();
        return {};
    }),

    ...verificationCommands,
    ...securityCommands,
};
