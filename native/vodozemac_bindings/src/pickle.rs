//! Saving and restoring objects in vodozemac's own pickle format, encrypted
//! with a 32-byte key. Every object kind shares these two helpers.

use std::ffi::c_char;

use crate::buffer::Buffer;
use crate::ffi::{guard, into_handle, key32, object, out, text, Status};

/// Encrypts the object behind `handle` into base64 text in `result`.
pub unsafe fn pickle<T>(
    handle: *const T,
    key: *const u8,
    key_len: usize,
    result: *mut Buffer,
    encrypt: impl FnOnce(&T, &[u8; 32]) -> String,
) -> Status {
    guard(|| {
        let (value, key, result) = (object(handle)?, key32(key, key_len)?, out(result)?);
        *result = Buffer::new(encrypt(value, key));
        Ok(())
    })
}

/// Restores an object from text made by `pickle` with the same key.
pub unsafe fn unpickle<T>(
    pickle: *const c_char,
    pickle_len: usize,
    key: *const u8,
    key_len: usize,
    result: *mut *mut T,
    decrypt: impl FnOnce(&str, &[u8; 32]) -> Result<T, vodozemac::PickleError>,
) -> Status {
    guard(|| {
        let (pickle, key, result) = (
            text(pickle, pickle_len)?,
            key32(key, key_len)?,
            out(result)?,
        );
        *result = into_handle(decrypt(pickle, key)?);
        Ok(())
    })
}
