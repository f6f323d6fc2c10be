//! A C ABI over vodozemac (Olm, Megolm, SAS and PK encryption) for a program
//! that loads it at run time. `include/vodozemac_bindings.h` is the contract;
//! each module here implements one of its sections.

mod account;
mod buffer;
mod ffi;
mod group_session;
mod inbound_group_session;
mod keys;
mod pickle;
mod pk;
mod sas;
mod session;

use std::ffi::{c_char, CString};
use std::sync::OnceLock;

/// Raised whenever the C interface changes incompatibly; must equal
/// `VZB_ABI_VERSION` in the header.
const ABI_VERSION: u32 = 1;

#[no_mangle]
pub extern "C" fn vzb_abi_version() -> u32 {
    ABI_VERSION
}

#[no_mangle]
pub extern "C" fn vzb_vodozemac_version() -> *const c_char {
    static VERSION: OnceLock<CString> = OnceLock::new();
    VERSION
        .get_or_init(|| CString::new(vodozemac::VERSION).unwrap_or_default())
        .as_ptr()
}

#[no_mangle]
pub extern "C" fn vzb_last_error() -> *const c_char {
    ffi::last_error()
}
