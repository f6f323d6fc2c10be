//! Public-key encryption as the server-side key backup uses it: anyone with
//! the public key encrypts, only the holder of the secret key decrypts.

use std::ffi::c_char;

use vodozemac::pk_encryption::{Message, PkDecryption, PkEncryption};
use vodozemac::{base64_encode, Curve25519PublicKey, Curve25519SecretKey};

use crate::buffer::Buffer;
use crate::ffi::{bytes, free_handle, guard, into_handle, key32, object, out, text, Status};

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_decryption_new(result: *mut *mut PkDecryption) -> Status {
    guard(|| {
        *out(result)? = into_handle(PkDecryption::new());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_decryption_from_secret_key(
    secret_key: *const u8,
    secret_key_len: usize,
    result: *mut *mut PkDecryption,
) -> Status {
    guard(|| {
        let secret_key = Curve25519SecretKey::from_slice(key32(secret_key, secret_key_len)?);
        *out(result)? = into_handle(PkDecryption::from_key(secret_key));
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_decryption_free(decryption: *mut PkDecryption) {
    free_handle(decryption)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_decryption_public_key(
    decryption: *const PkDecryption,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (decryption, result) = (object(decryption)?, out(result)?);
        *result = Buffer::new(decryption.public_key().to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_decryption_secret_key(
    decryption: *const PkDecryption,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (decryption, result) = (object(decryption)?, out(result)?);
        *result = Buffer::new(decryption.secret_key().to_bytes().to_vec());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_decryption_decrypt(
    decryption: *const PkDecryption,
    ciphertext: *const c_char,
    ciphertext_len: usize,
    mac: *const c_char,
    mac_len: usize,
    ephemeral_key: *const c_char,
    ephemeral_key_len: usize,
    plaintext: *mut Buffer,
) -> Status {
    guard(|| {
        let decryption = object(decryption)?;
        let message = Message::from_base64(
            text(ciphertext, ciphertext_len)?,
            text(mac, mac_len)?,
            text(ephemeral_key, ephemeral_key_len)?,
        )?;
        let plaintext = out(plaintext)?;
        *plaintext = Buffer::new(decryption.decrypt(&message)?);
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_encryption_new(
    public_key: *const c_char,
    public_key_len: usize,
    result: *mut *mut PkEncryption,
) -> Status {
    guard(|| {
        let public_key = Curve25519PublicKey::from_base64(text(public_key, public_key_len)?)?;
        *out(result)? = into_handle(PkEncryption::from_key(public_key));
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_encryption_free(encryption: *mut PkEncryption) {
    free_handle(encryption)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_pk_encryption_encrypt(
    encryption: *const PkEncryption,
    plaintext: *const u8,
    plaintext_len: usize,
    ciphertext: *mut Buffer,
    mac: *mut Buffer,
    ephemeral_key: *mut Buffer,
) -> Status {
    guard(|| {
        let (encryption, plaintext) = (object(encryption)?, bytes(plaintext, plaintext_len)?);
        let (ciphertext, mac, ephemeral_key) = (out(ciphertext)?, out(mac)?, out(ephemeral_key)?);
        let message = encryption.encrypt(plaintext)?;
        *ciphertext = Buffer::new(base64_encode(&message.ciphertext));
        *mac = Buffer::new(base64_encode(&message.mac));
        *ephemeral_key = Buffer::new(message.ephemeral_key.to_base64());
        Ok(())
    })
}
