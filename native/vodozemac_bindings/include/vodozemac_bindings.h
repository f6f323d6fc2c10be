/*
 * vodozemac_bindings: a C interface to vodozemac's Olm, Megolm, SAS and
 * public-key encryption, built as libvodozemac_bindings.so.
 *
 * Conventions
 *
 * Status. Every fallible function returns a vzb_status. VZB_OK means success;
 * anything else means failure, and vzb_last_error() then describes it. On
 * failure, output parameters are left untouched. No Rust panic ever crosses
 * this interface: one is reported as VZB_ERROR_INTERNAL.
 *
 * Handles. Objects are opaque and created by *_new, *_unpickle or other
 * constructors, which store a handle in their last parameter. The caller owns
 * the handle and releases it with the matching *_free function, which accepts
 * NULL. A handle must not be used from two threads at the same time; distinct
 * handles are independent.
 *
 * Buffers. Results of variable size are returned in a vzb_buffer owned by the
 * caller until vzb_buffer_free(), which wipes its memory first (results may be
 * secret). A buffer's bytes are always followed by a NUL that `len` does not
 * count, so text results can also be read as C strings. A function that fills
 * a buffer overwrites it without freeing what it held.
 *
 * Inputs. Byte and text inputs are given as a pointer and a length; the
 * pointer may be NULL only when the length is 0. Text must be UTF-8 and needs
 * no NUL terminator. Keys, signatures, MACs and ciphertexts travel as
 * unpadded base64 text (padded base64 is also accepted on input). Pickle keys
 * and PK secret keys are exactly 32 raw bytes.
 */
#ifndef VODOZEMAC_BINDINGS_H
#define VODOZEMAC_BINDINGS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; vzb_abi_version() returns the value the
 * library was built with, and a loader must refuse any other. */
#define VZB_ABI_VERSION 1u

typedef int32_t vzb_status;
enum {
    VZB_OK = 0,
    VZB_ERROR_INVALID_ARGUMENT = 1, /* NULL handle or output, bad length, text not UTF-8, misuse */
    VZB_ERROR_DECODE = 2,           /* malformed base64, key, message or signature */
    VZB_ERROR_CRYPTO = 3,           /* authentication, decryption, verification or key agreement failed */
    VZB_ERROR_PICKLE = 4,           /* a pickle is corrupt or was made with another key */
    VZB_ERROR_INTERNAL = 5          /* a bug inside the library */
};

typedef struct vzb_buffer {
    uint8_t *data;
    size_t len;
} vzb_buffer;

typedef struct vzb_account vzb_account;
typedef struct vzb_session vzb_session;
typedef struct vzb_group_session vzb_group_session;
typedef struct vzb_inbound_group_session vzb_inbound_group_session;
typedef struct vzb_sas vzb_sas;
typedef struct vzb_established_sas vzb_established_sas;
typedef struct vzb_pk_decryption vzb_pk_decryption;
typedef struct vzb_pk_encryption vzb_pk_encryption;

/* ---- Library ------------------------------------------------------------ */

uint32_t vzb_abi_version(void);
/* The version of vodozemac inside, e.g. "0.10.0"; a static string. */
const char *vzb_vodozemac_version(void);
/* The message of the last failed call on the calling thread, "" before any.
 * Valid until the next call into the library on that thread. */
const char *vzb_last_error(void);
void vzb_buffer_free(vzb_buffer *buffer);

/* ---- Olm account -------------------------------------------------------- */

/* A new account with fresh identity keys. */
vzb_status vzb_account_new(vzb_account **result);
void vzb_account_free(vzb_account *account);
vzb_status vzb_account_curve25519_key(const vzb_account *account, vzb_buffer *result);
vzb_status vzb_account_ed25519_key(const vzb_account *account, vzb_buffer *result);
/* The Ed25519 signature of `message` by the account's identity key. */
vzb_status vzb_account_sign(const vzb_account *account, const uint8_t *message, size_t message_len,
                            vzb_buffer *result);
/* How many one-time keys the server should hold for this account. */
vzb_status vzb_account_max_number_of_one_time_keys(const vzb_account *account, size_t *result);
/* Adds `count` one-time keys; the oldest are dropped when the store is full. */
vzb_status vzb_account_generate_one_time_keys(vzb_account *account, size_t count);
/* The unpublished one-time keys as a JSON object {"<key id>": "<curve25519 key>"}. */
vzb_status vzb_account_one_time_keys(const vzb_account *account, vzb_buffer *result);
/* Replaces the fallback key; the previous one stays usable until the next. */
vzb_status vzb_account_generate_fallback_key(vzb_account *account);
/* The unpublished fallback key as a JSON object like one-time keys: {} or one entry. */
vzb_status vzb_account_fallback_key(const vzb_account *account, vzb_buffer *result);
vzb_status vzb_account_mark_keys_as_published(vzb_account *account);
/* A session to the device with the given identity key, using one of its
 * one-time (or fallback) keys. Its first messages are pre-key messages. */
vzb_status vzb_account_create_outbound_session(const vzb_account *account, const char *identity_key,
                                               size_t identity_key_len, const char *one_time_key,
                                               size_t one_time_key_len, vzb_session **result);
/* A session from a pre-key message (type 0, base64) sent by the device with
 * `their_identity_key`. Stores the session and the message's plaintext and
 * removes the one-time key the message used. */
vzb_status vzb_account_create_inbound_session(vzb_account *account, const char *their_identity_key,
                                              size_t their_identity_key_len, const char *pre_key_message,
                                              size_t pre_key_message_len, vzb_session **session,
                                              vzb_buffer *plaintext);
vzb_status vzb_account_pickle(const vzb_account *account, const uint8_t *key, size_t key_len,
                              vzb_buffer *result);
vzb_status vzb_account_unpickle(const char *pickle, size_t pickle_len, const uint8_t *key, size_t key_len,
                                vzb_account **result);

/* ---- Olm session -------------------------------------------------------- */

void vzb_session_free(vzb_session *session);
vzb_status vzb_session_id(const vzb_session *session, vzb_buffer *result);
/* Encrypts `plaintext`; `message_type` becomes 0 (pre-key) or 1 (normal). */
vzb_status vzb_session_encrypt(vzb_session *session, const uint8_t *plaintext, size_t plaintext_len,
                               uint32_t *message_type, vzb_buffer *ciphertext);
vzb_status vzb_session_decrypt(vzb_session *session, uint32_t message_type, const char *ciphertext,
                               size_t ciphertext_len, vzb_buffer *plaintext);
/* Whether a pre-key message (base64) was sent over this session. */
vzb_status vzb_session_matches_pre_key_message(const vzb_session *session, const char *pre_key_message,
                                               size_t pre_key_message_len, bool *result);
vzb_status vzb_session_pickle(const vzb_session *session, const uint8_t *key, size_t key_len,
                              vzb_buffer *result);
vzb_status vzb_session_unpickle(const char *pickle, size_t pickle_len, const uint8_t *key, size_t key_len,
                                vzb_session **result);

/* ---- Megolm outbound group session -------------------------------------- */

/* A new session using Megolm version 1 (truncated MACs). */
vzb_status vzb_group_session_new(vzb_group_session **result);
void vzb_group_session_free(vzb_group_session *session);
vzb_status vzb_group_session_id(const vzb_group_session *session, vzb_buffer *result);
/* The key that lets others decrypt from the current message index on. */
vzb_status vzb_group_session_key(const vzb_group_session *session, vzb_buffer *result);
/* The index the next encrypted message will carry. */
vzb_status vzb_group_session_message_index(const vzb_group_session *session, uint32_t *result);
vzb_status vzb_group_session_encrypt(vzb_group_session *session, const uint8_t *plaintext,
                                     size_t plaintext_len, vzb_buffer *ciphertext);
vzb_status vzb_group_session_pickle(const vzb_group_session *session, const uint8_t *key, size_t key_len,
                                    vzb_buffer *result);
vzb_status vzb_group_session_unpickle(const char *pickle, size_t pickle_len, const uint8_t *key,
                                      size_t key_len, vzb_group_session **result);

/* ---- Megolm inbound group session --------------------------------------- */

/* From a session key as the sender shares it (signed by the sender). */
vzb_status vzb_inbound_group_session_new(const char *session_key, size_t session_key_len,
                                         vzb_inbound_group_session **result);
/* From an exported key, as forwarded keys and key backups carry it. */
vzb_status vzb_inbound_group_session_import(const char *exported_key, size_t exported_key_len,
                                            vzb_inbound_group_session **result);
void vzb_inbound_group_session_free(vzb_inbound_group_session *session);
vzb_status vzb_inbound_group_session_id(const vzb_inbound_group_session *session, vzb_buffer *result);
vzb_status vzb_inbound_group_session_first_known_index(const vzb_inbound_group_session *session,
                                                       uint32_t *result);
/* The exported key from message `index` on; VZB_ERROR_CRYPTO when `index` is
 * before the first known index. */
vzb_status vzb_inbound_group_session_export_at(vzb_inbound_group_session *session, uint32_t index,
                                               vzb_buffer *result);
/* Decrypts a message; also gives the index it was encrypted at, which the
 * caller checks against replays. */
vzb_status vzb_inbound_group_session_decrypt(vzb_inbound_group_session *session, const char *ciphertext,
                                             size_t ciphertext_len, vzb_buffer *plaintext,
                                             uint32_t *message_index);
vzb_status vzb_inbound_group_session_pickle(const vzb_inbound_group_session *session, const uint8_t *key,
                                            size_t key_len, vzb_buffer *result);
vzb_status vzb_inbound_group_session_unpickle(const char *pickle, size_t pickle_len, const uint8_t *key,
                                              size_t key_len, vzb_inbound_group_session **result);

/* ---- Short authentication strings ---------------------------------------- */

vzb_status vzb_sas_new(vzb_sas **result);
void vzb_sas_free(vzb_sas *sas);
vzb_status vzb_sas_public_key(const vzb_sas *sas, vzb_buffer *result);
/* Agrees on a shared secret with the other side's public key. This uses up
 * the secret: a second call fails with VZB_ERROR_INVALID_ARGUMENT, and so does
 * one after a failed attempt. `sas` itself still needs vzb_sas_free(). */
vzb_status vzb_sas_diffie_hellman(vzb_sas *sas, const char *their_public_key, size_t their_public_key_len,
                                  vzb_established_sas **result);
void vzb_established_sas_free(vzb_established_sas *sas);
/* The 6 bytes that emoji and decimal codes are made from; `result_len` must be 6. */
vzb_status vzb_established_sas_bytes(const vzb_established_sas *sas, const char *info, size_t info_len,
                                     uint8_t *result, size_t result_len);
vzb_status vzb_established_sas_calculate_mac(const vzb_established_sas *sas, const char *input,
                                             size_t input_len, const char *info, size_t info_len,
                                             vzb_buffer *result);
/* VZB_OK when `mac` is the MAC of `input` and `info`, VZB_ERROR_CRYPTO when not. */
vzb_status vzb_established_sas_verify_mac(const vzb_established_sas *sas, const char *input, size_t input_len,
                                          const char *info, size_t info_len, const char *mac, size_t mac_len);

/* ---- Public-key encryption (key backup) --------------------------------- */

/* A decryption object with a fresh secret key. */
vzb_status vzb_pk_decryption_new(vzb_pk_decryption **result);
vzb_status vzb_pk_decryption_from_secret_key(const uint8_t *secret_key, size_t secret_key_len,
                                             vzb_pk_decryption **result);
void vzb_pk_decryption_free(vzb_pk_decryption *decryption);
vzb_status vzb_pk_decryption_public_key(const vzb_pk_decryption *decryption, vzb_buffer *result);
/* The 32 raw bytes of the secret key. */
vzb_status vzb_pk_decryption_secret_key(const vzb_pk_decryption *decryption, vzb_buffer *result);
vzb_status vzb_pk_decryption_decrypt(const vzb_pk_decryption *decryption, const char *ciphertext,
                                     size_t ciphertext_len, const char *mac, size_t mac_len,
                                     const char *ephemeral_key, size_t ephemeral_key_len, vzb_buffer *plaintext);
vzb_status vzb_pk_encryption_new(const char *public_key, size_t public_key_len, vzb_pk_encryption **result);
void vzb_pk_encryption_free(vzb_pk_encryption *encryption);
vzb_status vzb_pk_encryption_encrypt(const vzb_pk_encryption *encryption, const uint8_t *plaintext,
                                     size_t plaintext_len, vzb_buffer *ciphertext, vzb_buffer *mac,
                                     vzb_buffer *ephemeral_key);

/* ---- Keys and signatures ------------------------------------------------ */

/* VZB_OK when `signature` is a valid signature of `message` by `public_key`;
 * VZB_ERROR_CRYPTO when it is not; VZB_ERROR_DECODE when the key or the
 * signature is malformed. */
vzb_status vzb_ed25519_verify(const char *public_key, size_t public_key_len, const uint8_t *message,
                              size_t message_len, const char *signature, size_t signature_len);
/* VZB_OK when `public_key` is a well-formed Curve25519 public key. */
vzb_status vzb_curve25519_check_key(const char *public_key, size_t public_key_len);

#ifdef __cplusplus
}
#endif

#endif
