//! Olm sessions: the encrypted one-to-one channel between two devices.

use std::ffi::c_char;

use vodozemac::olm::{OlmMessage, PreKeyMessage, Session, SessionPickle};

use crate::buffer::Buffer;
use crate::ffi::{bytes, free_handle, guard, object, object_mut, out, text, Status};
use crate::pickle::{pickle, unpickle};

#[no_mangle]
pub unsafe extern "C" fn vzb_session_free(session: *mut Session) {
    free_handle(session)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_session_id(session: *const Session, result: *mut Buffer) -> Status {
    guard(|| {
        let (session, result) = (object(session)?, out(result)?);
        *result = Buffer::new(session.session_id());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_session_encrypt(
    session: *mut Session,
    plaintext: *const u8,
    plaintext_len: usize,
    message_type: *mut u32,
    ciphertext: *mut Buffer,
) -> Status {
    guard(|| {
        let (session, plaintext) = (object_mut(session)?, bytes(plaintext, plaintext_len)?);
        let (message_type, ciphertext) = (out(message_type)?, out(ciphertext)?);
        let (kind, body) = session.encrypt(plaintext)?.to_parts();
        *message_type = kind as u32;
        *ciphertext = Buffer::new(vodozemac::base64_encode(body));
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_session_decrypt(
    session: *mut Session,
    message_type: u32,
    ciphertext: *const c_char,
    ciphertext_len: usize,
    plaintext: *mut Buffer,
) -> Status {
    guard(|| {
        let session = object_mut(session)?;
        let body = vodozemac::base64_decode(text(ciphertext, ciphertext_len)?)?;
        let message = OlmMessage::from_parts(message_type as usize, &body)?;
        let plaintext = out(plaintext)?;
        *plaintext = Buffer::new(session.decrypt(&message)?);
        Ok(())
    })
}

/// Whether a pre-key message belongs to this session, which is the case
/// exactly when it carries the same session id.
#[no_mangle]
pub unsafe extern "C" fn vzb_session_matches_pre_key_message(
    session: *const Session,
    pre_key_message: *const c_char,
    pre_key_message_len: usize,
    result: *mut bool,
) -> Status {
    guard(|| {
        let session = object(session)?;
        let message = PreKeyMessage::from_base64(text(pre_key_message, pre_key_message_len)?)?;
        *out(result)? = message.session_id() == session.session_id();
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_session_pickle(
    session: *const Session,
    key: *const u8,
    key_len: usize,
    result: *mut Buffer,
) -> Status {
    pickle(session, key, key_len, result, |session, key| {
        session.pickle().encrypt(key)
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_session_unpickle(
    pickle: *const c_char,
    pickle_len: usize,
    key: *const u8,
    key_len: usize,
    result: *mut *mut Session,
) -> Status {
    unpickle(pickle, pickle_len, key, key_len, result, |pickle, key| {
        SessionPickle::from_encrypted(pickle, key).map(Session::from_pickle)
    })
}
