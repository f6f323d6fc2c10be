//! The conventions every exported function follows: a status code for the
//! result, a per-thread message for the last failure, panics stopped at the
//! boundary, and checked access to the memory the caller hands in.

use std::cell::RefCell;
use std::ffi::{c_char, CString};
use std::fmt::Display;
use std::panic::{catch_unwind, AssertUnwindSafe};

/// The result of a fallible call; mirrors `vzb_status` in the C header.
#[repr(i32)]
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Status {
    Ok = 0,
    InvalidArgument = 1,
    Decode = 2,
    Crypto = 3,
    Pickle = 4,
    Internal = 5,
}

/// A failure on its way to the caller: its status and a readable message.
#[derive(Debug)]
pub struct Error {
    status: Status,
    message: String,
}

impl Error {
    pub fn new(status: Status, message: impl Display) -> Self {
        Self {
            status,
            message: message.to_string(),
        }
    }

    pub fn argument(message: impl Display) -> Self {
        Self::new(Status::InvalidArgument, message)
    }

    pub fn decode(message: impl Display) -> Self {
        Self::new(Status::Decode, message)
    }

    pub fn crypto(message: impl Display) -> Self {
        Self::new(Status::Crypto, message)
    }
}

macro_rules! error_status {
    ($status:expr => $($error:ty),+ $(,)?) => {
        $(impl From<$error> for Error {
            fn from(error: $error) -> Self {
                Self::new($status, error)
            }
        })+
    };
}

error_status!(Status::Decode =>
    vodozemac::KeyError,
    vodozemac::DecodeError,
    vodozemac::Base64DecodeError,
    vodozemac::megolm::SessionKeyDecodeError,
    vodozemac::pk_encryption::MessageDecodeError,
);
error_status!(Status::Crypto =>
    vodozemac::SignatureError,
    vodozemac::olm::DecryptionError,
    vodozemac::olm::EncryptionError,
    vodozemac::olm::SessionCreationError,
    vodozemac::megolm::DecryptionError,
    vodozemac::pk_encryption::Error,
    vodozemac::sas::SasError,
);
error_status!(Status::Pickle => vodozemac::PickleError);

thread_local! {
    static LAST_ERROR: RefCell<CString> = RefCell::new(CString::default());
}

fn record(error: Error) -> Status {
    let message = CString::new(error.message.replace('\0', " ")).unwrap_or_default();
    LAST_ERROR.with(|last| *last.borrow_mut() = message);
    error.status
}

fn panic_message(payload: &(dyn std::any::Any + Send)) -> String {
    let detail = payload
        .downcast_ref::<&str>()
        .map(|s| s.to_string())
        .or_else(|| payload.downcast_ref::<String>().cloned())
        .unwrap_or_else(|| "unknown cause".to_owned());
    format!("internal error: {detail}")
}

/// Runs the body of an exported function: turns its error, or a panic, into a
/// status and records the message for `vzb_last_error`.
pub fn guard(body: impl FnOnce() -> Result<(), Error>) -> Status {
    match catch_unwind(AssertUnwindSafe(body)) {
        Ok(Ok(())) => Status::Ok,
        Ok(Err(error)) => record(error),
        Err(payload) => record(Error::new(
            Status::Internal,
            panic_message(payload.as_ref()),
        )),
    }
}

/// The message of the last failed call on this thread ("" before any).
pub fn last_error() -> *const c_char {
    LAST_ERROR.with(|last| last.borrow().as_ptr())
}

/// Borrows `len` bytes at `data`; a null `data` is allowed only when `len` is 0.
pub unsafe fn bytes<'a>(data: *const u8, len: usize) -> Result<&'a [u8], Error> {
    match (data.is_null(), len) {
        (true, 0) => Ok(&[]),
        (true, _) => Err(Error::argument("null data pointer with a non-zero length")),
        (false, _) => Ok(std::slice::from_raw_parts(data, len)),
    }
}

/// Borrows `len` bytes at `data` as UTF-8 text.
pub unsafe fn text<'a>(data: *const c_char, len: usize) -> Result<&'a str, Error> {
    std::str::from_utf8(bytes(data.cast(), len)?).map_err(|_| Error::argument("text is not UTF-8"))
}

/// Borrows exactly 32 bytes, as pickle keys and secret keys are.
pub unsafe fn key32<'a>(data: *const u8, len: usize) -> Result<&'a [u8; 32], Error> {
    bytes(data, len)?
        .try_into()
        .map_err(|_| Error::argument(format!("a key must be 32 bytes, not {len}")))
}

/// Borrows the object behind a handle.
pub unsafe fn object<'a, T>(handle: *const T) -> Result<&'a T, Error> {
    handle
        .as_ref()
        .ok_or_else(|| Error::argument("null handle"))
}

/// Borrows the object behind a handle for a change.
pub unsafe fn object_mut<'a, T>(handle: *mut T) -> Result<&'a mut T, Error> {
    handle
        .as_mut()
        .ok_or_else(|| Error::argument("null handle"))
}

/// Borrows a location the caller gave for a result.
pub unsafe fn out<'a, T>(target: *mut T) -> Result<&'a mut T, Error> {
    target
        .as_mut()
        .ok_or_else(|| Error::argument("null output pointer"))
}

/// Moves `value` to the heap and hands ownership to the caller.
pub fn into_handle<T>(value: T) -> *mut T {
    Box::into_raw(Box::new(value))
}

/// Takes ownership back from the caller and drops the object; null is a no-op.
pub unsafe fn free_handle<T>(handle: *mut T) {
    if !handle.is_null() {
        drop(Box::from_raw(handle));
    }
}
