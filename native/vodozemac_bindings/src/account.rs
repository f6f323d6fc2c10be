//! Olm accounts: a device's identity keys, one-time keys and fallback key,
//! and the creation of Olm sessions.

use std::collections::BTreeMap;
use std::ffi::c_char;

use vodozemac::olm::{Account, AccountPickle, PreKeyMessage, Session, SessionConfig};
use vodozemac::{Curve25519PublicKey, KeyId};

use crate::buffer::Buffer;
use crate::ffi::{
    bytes, free_handle, guard, into_handle, object, object_mut, out, text, Error, Status,
};
use crate::pickle::{pickle, unpickle};

/// `{"key id": "public key"}` in base64, ordered by key id.
fn keys_json(
    keys: impl IntoIterator<Item = (KeyId, Curve25519PublicKey)>,
) -> Result<String, Error> {
    let keys: BTreeMap<String, String> = keys
        .into_iter()
        .map(|(id, key)| (id.to_base64(), key.to_base64()))
        .collect();
    serde_json::to_string(&keys).map_err(|e| Error::new(Status::Internal, e))
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_new(result: *mut *mut Account) -> Status {
    guard(|| {
        *out(result)? = into_handle(Account::new());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_free(account: *mut Account) {
    free_handle(account)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_curve25519_key(
    account: *const Account,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (account, result) = (object(account)?, out(result)?);
        *result = Buffer::new(account.curve25519_key().to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_ed25519_key(
    account: *const Account,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (account, result) = (object(account)?, out(result)?);
        *result = Buffer::new(account.ed25519_key().to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_sign(
    account: *const Account,
    message: *const u8,
    message_len: usize,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (account, message, result) =
            (object(account)?, bytes(message, message_len)?, out(result)?);
        *result = Buffer::new(account.sign(message).to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_max_number_of_one_time_keys(
    account: *const Account,
    result: *mut usize,
) -> Status {
    guard(|| {
        let (account, result) = (object(account)?, out(result)?);
        *result = account.max_number_of_one_time_keys();
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_generate_one_time_keys(
    account: *mut Account,
    count: usize,
) -> Status {
    guard(|| {
        object_mut(account)?.generate_one_time_keys(count);
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_one_time_keys(
    account: *const Account,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (account, result) = (object(account)?, out(result)?);
        *result = Buffer::new(keys_json(account.one_time_keys())?);
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_generate_fallback_key(account: *mut Account) -> Status {
    guard(|| {
        object_mut(account)?.generate_fallback_key();
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_fallback_key(
    account: *const Account,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (account, result) = (object(account)?, out(result)?);
        *result = Buffer::new(keys_json(account.fallback_key())?);
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_mark_keys_as_published(account: *mut Account) -> Status {
    guard(|| {
        object_mut(account)?.mark_keys_as_published();
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_create_outbound_session(
    account: *const Account,
    identity_key: *const c_char,
    identity_key_len: usize,
    one_time_key: *const c_char,
    one_time_key_len: usize,
    result: *mut *mut Session,
) -> Status {
    guard(|| {
        let account = object(account)?;
        let identity_key = Curve25519PublicKey::from_base64(text(identity_key, identity_key_len)?)?;
        let one_time_key = Curve25519PublicKey::from_base64(text(one_time_key, one_time_key_len)?)?;
        let result = out(result)?;
        let session = account.create_outbound_session(
            SessionConfig::version_1(),
            identity_key,
            one_time_key,
        )?;
        *result = into_handle(session);
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_create_inbound_session(
    account: *mut Account,
    their_identity_key: *const c_char,
    their_identity_key_len: usize,
    pre_key_message: *const c_char,
    pre_key_message_len: usize,
    session: *mut *mut Session,
    plaintext: *mut Buffer,
) -> Status {
    guard(|| {
        let account = object_mut(account)?;
        let their_identity_key =
            Curve25519PublicKey::from_base64(text(their_identity_key, their_identity_key_len)?)?;
        let message = PreKeyMessage::from_base64(text(pre_key_message, pre_key_message_len)?)?;
        let (session, plaintext) = (out(session)?, out(plaintext)?);
        let created = account.create_inbound_session(
            SessionConfig::version_1(),
            their_identity_key,
            &message,
        )?;
        *session = into_handle(created.session);
        *plaintext = Buffer::new(created.plaintext);
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_pickle(
    account: *const Account,
    key: *const u8,
    key_len: usize,
    result: *mut Buffer,
) -> Status {
    pickle(account, key, key_len, result, |account, key| {
        account.pickle().encrypt(key)
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_account_unpickle(
    pickle: *const c_char,
    pickle_len: usize,
    key: *const u8,
    key_len: usize,
    result: *mut *mut Account,
) -> Status {
    unpickle(pickle, pickle_len, key, key_len, result, |pickle, key| {
        AccountPickle::from_encrypted(pickle, key).map(Account::from_pickle)
    })
}
