//! Short authentication strings for interactive key verification: an
//! ephemeral key exchange, then bytes to show the user and MACs over the keys
//! being verified.

use std::ffi::c_char;

use vodozemac::sas::{EstablishedSas, Mac, Sas};
use vodozemac::Curve25519PublicKey;

use crate::buffer::Buffer;
use crate::ffi::{free_handle, guard, into_handle, object, object_mut, out, text, Error, Status};

/// The number of bytes `vzb_established_sas_bytes` derives.
const SAS_BYTES: usize = 6;

/// The handle behind `vzb_sas`. The key exchange consumes the secret, so it
/// is kept as an option while the public key stays readable.
pub struct SasHandle {
    sas: Option<Sas>,
    public_key: Curve25519PublicKey,
}

#[no_mangle]
pub unsafe extern "C" fn vzb_sas_new(result: *mut *mut SasHandle) -> Status {
    guard(|| {
        let sas = Sas::new();
        let public_key = sas.public_key();
        *out(result)? = into_handle(SasHandle {
            sas: Some(sas),
            public_key,
        });
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_sas_free(sas: *mut SasHandle) {
    free_handle(sas)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_sas_public_key(sas: *const SasHandle, result: *mut Buffer) -> Status {
    guard(|| {
        let (sas, result) = (object(sas)?, out(result)?);
        *result = Buffer::new(sas.public_key.to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_sas_diffie_hellman(
    sas: *mut SasHandle,
    their_public_key: *const c_char,
    their_public_key_len: usize,
    result: *mut *mut EstablishedSas,
) -> Status {
    guard(|| {
        let sas = object_mut(sas)?;
        let their_key =
            Curve25519PublicKey::from_base64(text(their_public_key, their_public_key_len)?)?;
        let result = out(result)?;
        let secret = sas
            .sas
            .take()
            .ok_or_else(|| Error::argument("the key exchange was already done"))?;
        *result = into_handle(secret.diffie_hellman(their_key)?);
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_established_sas_free(sas: *mut EstablishedSas) {
    free_handle(sas)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_established_sas_bytes(
    sas: *const EstablishedSas,
    info: *const c_char,
    info_len: usize,
    result: *mut u8,
    result_len: usize,
) -> Status {
    guard(|| {
        let (sas, info) = (object(sas)?, text(info, info_len)?);
        if result.is_null() || result_len != SAS_BYTES {
            return Err(Error::argument(format!(
                "the result needs room for exactly {SAS_BYTES} bytes"
            )));
        }
        let bytes = sas.bytes(info);
        std::slice::from_raw_parts_mut(result, SAS_BYTES).copy_from_slice(bytes.as_bytes());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_established_sas_calculate_mac(
    sas: *const EstablishedSas,
    input: *const c_char,
    input_len: usize,
    info: *const c_char,
    info_len: usize,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (sas, input, info) = (object(sas)?, text(input, input_len)?, text(info, info_len)?);
        *out(result)? = Buffer::new(sas.calculate_mac(input, info).to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_established_sas_verify_mac(
    sas: *const EstablishedSas,
    input: *const c_char,
    input_len: usize,
    info: *const c_char,
    info_len: usize,
    mac: *const c_char,
    mac_len: usize,
) -> Status {
    guard(|| {
        let (sas, input, info) = (object(sas)?, text(input, input_len)?, text(info, info_len)?);
        let mac = Mac::from_base64(text(mac, mac_len)?)?;
        sas.verify_mac(input, info, &mac)?;
        Ok(())
    })
}
