// Cross-signing, secret storage and the key backup of the reference client:
// setting them up, opening them with a recovery key or passphrase, and
// restoring the backup.

import { Method } from "matrix-js-sdk";
import { decodeRecoveryKey, deriveRecoveryKeyFromPassphrase } from "matrix-js-sdk/lib/crypto-api/index.js";

import { waitFor } from "./session.mjs";

// The secret storage keys this client can hand to its crypto, by key id.
export class SecretStorageKeys {
    constructor() {
        this.keys = new Map();
        // How to open a key not held yet: a recovery key or a passphrase.
        this.unlock = null;
    }

    callbacks() {
        return {
            getSecretStorageKey: ({ keys }) => this.keyFor(keys),
            cacheSecretStorageKey: (keyId, _info, key) => this.keys.set(keyId, key),
        };
    }

    async keyFor(descriptions) {
        for (const [keyId, description] of Object.entries(descriptions)) {
            if (this.keys.has(keyId)) return [keyId, this.keys.get(keyId)];
            if (!this.unlock) continue;
            const key = this.unlock.recoveryKey !== undefined
                ? decodeRecoveryKey(this.unlock.recoveryKey)
                : await deriveRecoveryKeyFromPassphrase(this.unlock.passphrase, description.passphrase.salt,
                    description.passphrase.iterations);
            this.keys.set(keyId, key);
            return [keyId, key];
        }
        return null;
    }
}

function passwordAuth(session, password) {
    const user = session.loggedIn.getUserId();
    return async (makeRequest) => {
        try {
            await makeRequest(null);
        } catch (error) {
            const challenge = error.data ?? {};
            if (!challenge.flows) throw error;
            await makeRequest({ type: "m.login.password", identifier: { type: "m.id.user", user }, password,
                session: challenge.session });
        }
    };
}

async function crossSigningStatus(session) {
    const crypto = session.crypto;
    const status = await crypto.getCrossSigningStatus();
    return { ready: await crypto.isCrossSigningReady(), ...status };
}

export const securityCommands = {
    // New cross-signing keys, secret storage (with a random key, or one
    // derived from `passphrase`) and a new key backup: `recoveryKey`.
    setUpSecurity: async (session, { password, passphrase }) => {
        const crypto = session.crypto;
        await crypto.bootstrapCrossSigning({ setupNewCrossSigning: true,
            authUploadDeviceSigningKeys: passwordAuth(session, password) });
        const generated = await crypto.createRecoveryKeyFromPassphrase(passphrase);
        await crypto.bootstrapSecretStorage({ createSecretStorageKey: async () => generated,
            setupNewSecretStorage: true, setupNewKeyBackup: true });
        await crypto.checkKeyBackupAndEnable();
        return { recoveryKey: generated.encodedPrivateKey };
    },

    // Opens the default secret storage key with `recoveryKey` or
    // `passphrase`, takes the cross-signing keys from it and the backup key.
    openSecretStorage: async (session, { recoveryKey, passphrase, timeoutMs }) => {
        session.secretStorage.unlock = { recoveryKey, passphrase };
        const crypto = session.crypto;
        // The private keys are taken only for the public ones it has fetched.
        await waitFor("the user's cross-signing keys", async () =>
            (await crypto.getCrossSigningStatus()).publicKeysOnDevice, timeoutMs);
        await crypto.bootstrapCrossSigning({});
        await crypto.loadSessionBackupPrivateKeyFromSecretStorage();
        return crossSigningStatus(session);
    },

    crossSigningStatus: async (session) => crossSigningStatus(session),

    // Waits until the server's current backup holds the room key of
    // `sessionId`: this client backs a new key up after a random delay of
    // up to ten seconds. `version`: the backup's version.
    waitForBackedUpKey: async (session, { roomId, sessionId, timeoutMs }) => {
        if (!roomId || !sessionId) throw new Error('"roomId" and "sessionId" are needed');
        const version = await waitFor("an active key backup", () => session.crypto.getActiveSessionBackupVersion(), timeoutMs);
        const path = `/room_keys/keys/${encodeURIComponent(roomId)}/${encodeURIComponent(sessionId)}`;
        const held = async () => {
            try {
                return await session.loggedIn.http.authedRequest(Method.Get, path, { version });
            } catch (error) {
                if (error.errcode === "M_NOT_FOUND") return null;
                throw error;
            }
        };
        await waitFor(`the key of session ${sessionId} in backup ${version}`, held, timeoutMs);
        return { version };
    },

    // Restores every key of the current backup, with the key taken from
    // secret storage: `total` and `imported`.
    restoreBackup: async (session) => {
        const crypto = session.crypto;
        await crypto.checkKeyBackupAndEnable();
        const { total, imported } = await crypto.restoreKeyBackup();
        return { total, imported };
    },

    // Whether the user's identity is verified through cross-signing.
    userVerification: async (session, { userId }) => {
        const status = await session.crypto.getUserVerificationStatus(userId);
        return { crossSigningVerified: status.isCrossSigningVerified(), verified: status.isVerified() };
    },
};
