// Encrypted attachments as Matrix's EncryptedFile (v2) describes them:
// AES-256-CTR under a JWK key, a 128-bit IV whose low 64 bits (the counter)
// start at zero, and the SHA-256 of the ciphertext, all in unpadded base64.

import { createCipheriv, createDecipheriv, createHash, randomBytes } from "node:crypto";

const unpadded = (buffer) => buffer.toString("base64").replace(/=+$/, "");

export function sha256Hex(buffer) {
    return createHash("sha256").update(buffer).digest("hex");
}

// Returns the ciphertext and the `file` object without its `url`.
export function encryptAttachment(plaintext) {
    const key = randomBytes(32);
    const iv = Buffer.concat([randomBytes(8), Buffer.alloc(8)]);
    const cipher = createCipheriv("aes-256-ctr", key, iv);
    const ciphertext = Buffer.concat([cipher.update(plaintext), cipher.final()]);
    return {
        ciphertext,
        file: {
            v: "v2",
            key: { kty: "oct", key_ops: ["encrypt", "decrypt"], alg: "A256CTR", k: key.toString("base64url"), ext: true },
            iv: unpadded(iv),
            hashes: { sha256: unpadded(createHash("sha256").update(ciphertext).digest()) },
        },
    };
}

// Checks the ciphertext's hash, then decrypts; throws on any mismatch.
export function decryptAttachment(ciphertext, file) {
    if (file?.v !== "v2") throw new Error(`unsupported encrypted file version ${file?.v}`);
    if (file.key?.alg !== "A256CTR" || file.key?.kty !== "oct") throw new Error("unsupported attachment key");
    const actual = unpadded(createHash("sha256").update(ciphertext).digest());
    if (actual !== file.hashes?.sha256?.replace(/=+$/, "")) throw new Error("attachment hash mismatch");
    const key = Buffer.from(file.key.k, "base64url");
    const iv = Buffer.from(file.iv, "base64");
    if (key.length !== 32 || iv.length !== 16) throw new Error("bad attachment key or iv length");
    const decipher = createDecipheriv("aes-256-ctr", key, iv);
    return Buffer.concat([decipher.update(ciphertext), decipher.final()]);
}
