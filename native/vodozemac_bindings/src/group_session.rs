//! Outbound Megolm sessions: the sending side of a room's group ratchet.

use std::ffi::c_char;

use vodozemac::megolm::{GroupSession, GroupSessionPickle, SessionConfig};

use crate::buffer::Buffer;
use crate::ffi::{bytes, free_handle, guard, into_handle, object, object_mut, out, Status};
use crate::pickle::{pickle, unpickle};

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_new(result: *mut *mut GroupSession) -> Status {
    guard(|| {
        *out(result)? = into_handle(GroupSession::new(SessionConfig::version_1()));
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_free(session: *mut GroupSession) {
    free_handle(session)
}

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_id(
    session: *const GroupSession,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (session, result) = (object(session)?, out(result)?);
        *result = Buffer::new(session.session_id());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_key(
    session: *const GroupSession,
    result: *mut Buffer,
) -> Status {
    guard(|| {
        let (session, result) = (object(session)?, out(result)?);
        *result = Buffer::new(session.session_key().to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_message_index(
    session: *const GroupSession,
    result: *mut u32,
) -> Status {
    guard(|| {
        let (session, result) = (object(session)?, out(result)?);
        *result = session.message_index();
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_encrypt(
    session: *mut GroupSession,
    plaintext: *const u8,
    plaintext_len: usize,
    ciphertext: *mut Buffer,
) -> Status {
    guard(|| {
        let (session, plaintext) = (object_mut(session)?, bytes(plaintext, plaintext_len)?);
        let ciphertext = out(ciphertext)?;
        *ciphertext = Buffer::new(session.encrypt(plaintext).to_base64());
        Ok(())
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_pickle(
    session: *const GroupSession,
    key: *const u8,
    key_len: usize,
    result: *mut Buffer,
) -> Status {
    pickle(session, key, key_len, result, |session, key| {
        session.pickle().encrypt(key)
    })
}

#[no_mangle]
pub unsafe extern "C" fn vzb_group_session_unpickle(
    pickle: *const c_char,
    pickle_len: usize,
    key: *const u8,
    key_len: usize,
    result: *mut *mut GroupSession,
) -> Status {
    unpickle(pickle, pickle_len, key, key_len, result, |pickle, key| {
        GroupSessionPickle::from_encrypted(pickle, key).map(GroupSession::from_pickle)
    })
}
