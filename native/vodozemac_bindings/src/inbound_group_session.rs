//! Inbound Megolm sessions: the receiving side of a room's group ratchet,
//! made from a session key or from an exported (forwarded or backed-up) key.

use std::ffi::c_char;

use vodozemac::megolm::{
    ExportedSessionKey, InboundGroupSession, InboundGroupSessionPickle, MegolmMessage,
    SessionConfig, SessionKey,
};

use crate::buffer::Buffer;
use crate::ffi::{free_handle, guard, into_handle, object, object_mut, out, text, Error, Status};
use crate::pickle::{pickle, unpickle};

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_new(
    session_key: *const c_char,
    session_key_len: usize,
    result: *mut *mut InboundGroupSession,
) -> Status {
    guard(|| {
        let key = SessionKey::from_base64(text(session_key, session_key_len)?)?;
        *out(result)? = into_handle(InboundGroupSession::new(&key, SessionConfig::version_1()));
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_import(
    exported_key: *const c_char,
    exported_key_len: usize,
    result: *mut *mut InboundGroupSession,
) -> Status {
    guard(|| {
        let key = ExportedSessionKey::from_base64(text(exported_key, exported_key_len)?)?;
        *out(result)? = into_handle(InboundGroupSession::import(
            &key,
            SessionConfig::version_1(),
        ));
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_free(session: *mut InboundGroupSession) {
    free_handle(session)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_id(
    session: *const InboundGroupSession,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (session, result) = (object(session)?, out(result)?);
        *result = Buffer::new(session.session_id());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_first_known_index(
    session: *const InboundGroupSession,
    result: *mut u32,
) -> Status {
    guard(|| {
        let (session, result) = (object(session)?, out(result)?);
        *result = session.first_known_index();
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_export_at(
    session: *mut InboundGroupSession,
    index: u32,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (session, result) = (object_mut(session)?, out(result)?);
        let exported = session.export_at(index).ok_or_else(|| {
            Error::crypto(format!("index {index} is before the first known index"))
        })?;
        *result = Buffer::new(exported.to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_decrypt(
    session: *mut InboundGroupSession,
    ciphertext: *const c_char,
    ciphertext_len: usize,
    plaintext: *mut Buffer,
    message_index: *mut u32,
) -> Status {
    guard(|| {
        let session = object_mut(session)?;
        let message = MegolmMessage::from_base64(text(ciphertext, ciphertext_len)?)?;
        let (plaintext, message_index) = (out(plaintext)?, out(message_index)?);
        let decrypted = session.decrypt(&message)?;
        *plaintext = Buffer::new(decrypted.plaintext);
        *message_index = decrypted.message_index;
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_pickle(
    session: *const InboundGroupSession,
    key: *const u8,
    key_len: usize,
    result: *mut Buffer,
) -> Status {
    pickle(session, key, key_len, result, |session, key| {
        session.pickle().encrypt(key)
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_inbound_group_session_unpickle(
    pickle: *const c_char,
    pickle_len: usize,
    key: *const u8,
    key_len: usize,
    result: *mut *mut InboundGroupSession,
) -> Status {
    unpickle(pickle, pickle_len, key, key_len, result, |pickle, key| {
        InboundGroupSessionPickle::from_encrypted(pickle, key).map(InboundGroupSession::from_pickle)
    })
}
