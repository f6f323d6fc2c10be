//! Checks on public keys and signatures that need no account.

use std::ffi::c_char;

use vodozemac::{Curve25519PublicKey, Ed25519PublicKey, Ed25519Signature};

use crate::ffi::{bytes, guard, text, Error, Status};

#[no_mangle]
pub unsafe extern "C" fn vzb_ed25519_verify(
    public_key: *const c_char,
    public_key_len: usize,
    message: *const u8,
    message_len: usize,
    signature: *const c_char,
    signature_len: usize,
) -> Status {
    guard(|| {
        let public_key = Ed25519PublicKey::from_base64(text(public_key, public_key_len)?)?;
        let signature = Ed25519Signature::from_base64(text(signature, signature_len)?)
            .map_err(Error::decode)?;
        public_key.verify(bytes(message, message_len)?, &signature)?;
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_curve25519_check_key(
    public_key: *const c_char,
    public_key_len: usize,
) -> Status {
    guard(|| {
        Curve25519PublicKey::from_base64(text(public_key, public_key_len)?)?;
        Ok(())
    })
}
