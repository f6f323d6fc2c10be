//! Byte strings the library hands to the caller, who owns them until
//! `vzb_buffer_free`.

use zeroize::Zeroize;

/// Mirrors `vzb_buffer`: `len` bytes at `data`, followed by a NUL byte that
/// is not counted, so text results can be read as C strings as well.
#[repr(C)]
pub struct Buffer {
    data: *mut u8,
    len: usize,
}

impl Buffer {
    /// Copies `content` into a new allocation of exactly the right size and
    /// wipes the original, so that secrets leave no stray copies behind.
    pub fn new(content: impl Into<Vec<u8>>) -> Self {
        let mut content = content.into();
        let len = content.len();
        let mut stored = Vec::with_capacity(content.len() + 1);
        stored.extend_from_slice(&content);
        stored.push(0);
        content.zeroize();
        let data = Box::into_raw(stored.into_boxed_slice()).cast::<u8>();
        Self { data, len }
    }
}

/// Wipes and releases a buffer, leaving it empty; empty buffers are ignored.
#[no_mangle]
pub unsafe extern "C" fn vzb_buffer_free(buffer: *mut Buffer) {
    let Some(buffer) = buffer.as_mut() else {
        return;
    };
    if !buffer.data.is_null() {
        let mut stored = Box::from_raw(std::ptr::slice_from_raw_parts_mut(
            buffer.data,
            buffer.len + 1,
        ));
        stored.zeroize();
    }
    buffer.data = std::ptr::null_mut();
    buffer.len = 0;
}
