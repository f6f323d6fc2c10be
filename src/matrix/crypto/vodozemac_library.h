/*
 * Describes the library's C interface as a table of function pointers, so that the program can
 * start without linking to the library and load it when first needed. One macro list drives both
 * halves: it declares the members of VodozemacApi here, and load() walks it again to fill them
 * from the opened file. Control runs from api() through locate() to load(), and the finished table
 * is then shared by the whole process. The C header supplies types and constants at compile time,
 * while the code behind the functions comes from the file found at run time.
 */
#pragma once

#include <vodozemac_bindings.h>

#include <QString>

namespace ostrel::matrix::crypto {

// Every function of libvodozemac_bindings the program uses.
#define OSTREL_VODOZEMAC_FUNCTIONS(X)                                                              \
    X(abi_version)                                                                                 \
    X(vodozemac_version)                                                                           \
    X(last_error)                                                                                  \
    X(buffer_free)                                                                                 \
    X(account_new)                                                                                 \
    X(account_free)                                                                                \
    X(account_curve25519_key)                                                                      \
    X(account_ed25519_key)                                                                         \
    X(account_sign)                                                                                \
    X(account_max_number_of_one_time_keys)                                                         \
    X(account_generate_one_time_keys)                                                              \
    X(account_one_time_keys)                                                                       \
    X(account_generate_fallback_key)                                                               \
    X(account_fallback_key)                                                                        \
    X(account_mark_keys_as_published)                                                              \
    X(account_create_outbound_session)                                                             \
    X(account_create_inbound_session)                                                              \
    X(account_pickle)                                                                              \
    X(account_unpickle)                                                                            \
    X(session_free)                                                                                \
    X(session_id)                                                                                  \
    X(session_encrypt)                                                                             \
    X(session_decrypt)                                                                             \
    X(session_matches_pre_key_message)                                                             \
    X(session_pickle)                                                                              \
    X(session_unpickle)                                                                            \
    X(group_session_new)                                                                           \
    X(group_session_free)                                                                          \
    X(group_session_id)                                                                            \
    X(group_session_key)                                                                           \
    X(group_session_message_index)                                                                 \
    X(group_session_encrypt)                                                                       \
    X(group_session_pickle)                                                                        \
    X(group_session_unpickle)                                                                      \
    X(inbound_group_session_new)                                                                   \
    X(inbound_group_session_import)                                                                \
    X(inbound_group_session_free)                                                                  \
    X(inbound_group_session_id)                                                                    \
    X(inbound_group_session_first_known_index)                                                     \
    X(inbound_group_session_export_at)                                                             \
    X(inbound_group_session_decrypt)                                                               \
    X(inbound_group_session_pickle)                                                                \
    X(inbound_group_session_unpickle)                                                              \
    X(sas_new)                                                                                     \
    X(sas_free)                                                                                    \
    X(sas_public_key)                                                                              \
    X(sas_diffie_hellman)                                                                          \
    X(established_sas_free)                                                                        \
    X(established_sas_bytes)                                                                       \
    X(established_sas_calculate_mac)                                                               \
    X(established_sas_verify_mac)                                                                  \
    X(pk_decryption_new)                                                                           \
    X(pk_decryption_from_secret_key)                                                               \
    X(pk_decryption_free)                                                                          \
    X(pk_decryption_public_key)                                                                    \
    X(pk_decryption_secret_key)                                                                    \
    X(pk_decryption_decrypt)                                                                       \
    X(pk_encryption_new)                                                                           \
    X(pk_encryption_free)                                                                          \
    X(pk_encryption_encrypt)                                                                       \
    X(ed25519_verify)                                                                              \
    X(curve25519_check_key)

// The library's functions, resolved: member `x` is `vzb_x` of the C header.
struct VodozemacApi
{
// For sas_new this expands to decltype(&::vzb_sas_new) sas_new = nullptr, a pointer with exactly
// the type declared in the C header. Inside decltype the address is never evaluated, so naming the
// function creates no link-time reference to the library. Taking the type from the header also
// keeps calls checked by the compiler: if a declaration there gains a parameter, the calls through
// this member stop compiling instead of passing wrong arguments. The null default marks a member
// not yet resolved, and calling through it is undefined, so use tables that came from load() or
// api().
#define OSTREL_VODOZEMAC_MEMBER(name) decltype(&::vzb_##name) name = nullptr;
    // To use another library function, add its name without the vzb_ prefix to the list; the
    // member here and the lookup in load() both follow from that one entry. The name must be
    // declared in the C header, or this line fails to compile, and exported by the library file,
    // or load() throws. That holds even for a function nobody calls, so each entry is a
    // requirement on the installed library. List order sets the order of members and of lookups:
    // if two symbols are missing, the error names the one listed first.
    OSTREL_VODOZEMAC_FUNCTIONS(OSTREL_VODOZEMAC_MEMBER)
#undef OSTREL_VODOZEMAC_MEMBER
};

// Opens libvodozemac_bindings.so at run time. It is looked for in the current
// working directory, then beside the executable (when a QCoreApplication
// exists), then through the system's library search.
class VodozemacLibrary
{
public:
    // Has no directory part, because locate() passes it on as the name to search for and may
    // return it unchanged, which leaves the search to the system's loader. locate() wraps it in a
    // QLatin1String, so the text has to stay within Latin-1. Changing it affects api() only:
    // load() opens whatever path it is given.
    static constexpr const char *fileName = "libvodozemac_bindings.so";

    // The process-wide API, loaded on first use. Throws CryptoLibraryError
    // when the library is unusable; a later call tries again.
    static const VodozemacApi &api();

    // Loads the library at `path` and resolves every function. Throws
    // CryptoLibraryError naming the file, and the symbol when one is missing.
    static VodozemacApi load(const QString &path);

    // Where api() loads the library from: a full path, or the bare file name.
    static QString locate();
};

} // namespace ostrel::matrix::crypto
