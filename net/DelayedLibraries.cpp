// The TLS and SSH libraries (OpenSSL's libssl and libcrypto, libssh) are loaded when one of their
// functions is first called, not with the program: loading them alone takes about 3 MB of
// resident pages (their relocations and symbol tables), which a process whose work needs neither
// (plain FTP, local folders) would otherwise carry all along. Each function the network layer
// calls is defined here under its own name with the library header's signature (the compiler
// checks them against the headers), and forwards to the library's own on every call; a function
// missing from this table shows as an undefined reference at link time.
#include <dlfcn.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Turns calls to OpenSSL and libssh into lookups made on first use. Each QUIL_DELAYED line defines
// one C function; its first call asks Function for the address, Function asks Handle for the
// library, and Handle has Open load it if that has not happened yet. The address then stays in a
// static of that one function, so later calls skip the lookup. The only state is these addresses
// and one handle per library, each set once and kept until the process ends. A failure at any step
// aborts the process, so callers see nothing but the library's own results.
enum class Library { kTls, kCrypto, kSsh };

// A library the program was built against and cannot do without: a missing one ends the process,
// as it would have at start had it been linked as usual.
void* Open(const char* soname) {
  // RTLD_NOW resolves what the library itself needs during the load, so a dependency that does not
  // fit fails here, with a message, and not in the middle of a later handshake or transfer.
  // RTLD_LOCAL keeps the library's symbols out of the global lookup scope; the forwarding
  // functions do not need them there, since they go through the handle.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  // dlopen reports failure by a null handle alone. It must not get past this point: the callers
  // store the handle for good, and on glibc a null handle given to dlsym means the default search
  // scope, not an error.
  if (!handle) {
    // dlerror describes the latest failure of the dl functions and clears it when read, so it is
    // read once, directly after the failing call. Another dl call in between could replace the
    // reason.
    std::fprintf(stderr, "Cannot load %s: %s\n", soname, dlerror());
    // The forwarding functions have the signatures of the library's own, which leave no room for a
    // load error: a null or a -1 made up here would be taken for the library's answer, and the
    // caller would then ask a library that is not there for the details. abort ends the process
    // without running destructors or atexit handlers.
    std::abort();
  }
  // Nothing calls dlclose on this handle. Every address looked up through it is kept in a static,
  // and unloading the library would leave those pointing at unmapped code.
  return handle;
}

// Gives the library's handle, loading it on the first request. Each case has a static of its own,
// so one library does not bring in another by way of this switch: a process that calls ssh_new and
// nothing else from the table runs the kSsh case alone. When several threads ask first at the same
// moment, C++ lets one of them initialise the static while the others wait, so Open runs once per
// library.
void* Handle(Library library) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when Library gains a value. A new library needs its enumerator, a case with its own static,
  // and table lines that name it.
  switch (library) {
    case Library::kTls: {
      // The static must stay inside its case. At namespace scope it would be initialised at
      // program start, and the library would be loaded whether or not anything calls it.
      static void* const handle = Open(QUIL_LIBSSL_SONAME);
      return handle;
    }
    case Library::kCrypto: {
      // libssl depends on libcrypto, so libcrypto may already be in memory when this runs. dlopen
      // gives the handle of an object already loaded when asked for the same one again. That
      // matters for state kept inside libcrypto: ERR_get_error has to read the same error queue
      // that SSL_connect filled.
      static void* const handle = Open(QUIL_LIBCRYPTO_SONAME);
      return handle;
    }
    case Library::kSsh: {
      // The three handles are independent, and the order in which they are first asked for does
      // not matter here: libssh may come before, after or without the other two.
      static void* const handle = Open(QUIL_LIBSSH_SONAME);
      return handle;
    }
  }
  // Reached only with a value that is none of the enumerators, such as one made by a cast. Without
  // it the function could run off its end with no return value, which is undefined behaviour.
  std::abort();
}

// Looks up one exported function and never returns null, so the caller can cast the result and
// call it without a check. name has to be the symbol exactly as the library exports it; this works
// with plain names because these libraries export C functions, whose names are not mangled.
void* Function(Library library, const char* name) {
  // The search is bound to the library's handle, which covers that library and its dependencies.
  // This matters because the program defines functions of the same names: a search in the default
  // scope could find the forwarding function itself, which would then wait for or call itself and
  // never reach the library.
  void* function = dlsym(Handle(library), name);
  // A library can load well and still lack a function, for example when the installed one is older
  // than the headers used for the build. That shows at the first call of that function, not at
  // load: everything else in the table goes on working until then.
  if (!function) {
    std::fprintf(stderr, "Cannot find %s: %s\n", name, dlerror());
    std::abort();
  }
  // The address leaves here untyped; the macro casts it to the type of the function being defined,
  // so a wrong library name in a table line is caught by the lookup, not by the compiler.
  return function;
}

}  // namespace

// With (kTls, void, SSL_free, (SSL * a), (a)) this defines void SSL_free(SSL * a), looks up
// "SSL_free" in libssl once and ends in return real(a), which C++ allows for void too. Parameters
// and arguments carry their own parentheses, so their commas do not split the macro's arguments,
// and both lists must keep the same order. name must be a real exported function, not a header
// macro: OPENSSL_free is covered by CRYPTO_free, for instance. A variadic function cannot be
// forwarded this way.
#define QUIL_DELAYED(library, result, name, parameters, arguments)                                 \
  extern "C" result name parameters {                                                              \
    static const auto real = reinterpret_cast<decltype(&name)>(Function(Library::library, #name)); \
    return real arguments;                                                                         \
  }

// libssl
QUIL_DELAYED(kTls, const char*, SSL_CIPHER_get_name, (const SSL_CIPHER* a), (a))
QUIL_DELAYED(kTls, long, SSL_CTX_ctrl, (SSL_CTX * a, int b, long c, void* d), (a, b, c, d))
QUIL_DELAYED(kTls, void, SSL_CTX_free, (SSL_CTX * a), (a))
QUIL_DELAYED(kTls, X509_VERIFY_PARAM*, SSL_CTX_get0_param, (SSL_CTX * a), (a))
QUIL_DELAYED(kTls, int, SSL_CTX_load_verify_locations, (SSL_CTX * a, const char* b, const char* c), (a, b, c))
QUIL_DELAYED(kTls, SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* a), (a))
QUIL_DELAYED(kTls, void, SSL_CTX_sess_set_new_cb, (SSL_CTX * a, int (*b)(struct ssl_st*, SSL_SESSION*)), (a, b))
QUIL_DELAYED(kTls, void, SSL_CTX_set_cert_cb, (SSL_CTX * a, int (*b)(SSL*, void*), void* c), (a, b, c))
QUIL_DELAYED(kTls, void, SSL_CTX_set_default_read_buffer_len, (SSL_CTX * a, size_t b), (a, b))
QUIL_DELAYED(kTls, int, SSL_CTX_set_default_verify_paths, (SSL_CTX * a), (a))
QUIL_DELAYED(kTls, int, SSL_CTX_use_PrivateKey, (SSL_CTX * a, EVP_PKEY* b), (a, b))
QUIL_DELAYED(kTls, int, SSL_CTX_use_certificate, (SSL_CTX * a, X509* b), (a, b))
QUIL_DELAYED(kTls, SSL_SESSION*, SSL_SESSION_dup, (const SSL_SESSION* a), (a))
QUIL_DELAYED(kTls, void, SSL_SESSION_free, (SSL_SESSION * a), (a))
QUIL_DELAYED(kTls, int, SSL_SESSION_is_resumable, (const SSL_SESSION* a), (a))
QUIL_DELAYED(kTls, int, SSL_SESSION_up_ref, (SSL_SESSION * a), (a))
QUIL_DELAYED(kTls, int, SSL_connect, (SSL * a), (a))
QUIL_DELAYED(kTls, long, SSL_ctrl, (SSL * a, int b, long c, void* d), (a, b, c, d))
QUIL_DELAYED(kTls, void, SSL_free, (SSL * a), (a))
QUIL_DELAYED(kTls, X509_VERIFY_PARAM*, SSL_get0_param, (SSL * a), (a))
QUIL_DELAYED(kTls, X509*, SSL_get0_peer_certificate, (const SSL* a), (a))
QUIL_DELAYED(kTls, const SSL_CIPHER*, SSL_get_current_cipher, (const SSL* a), (a))
QUIL_DELAYED(kTls, int, SSL_get_error, (const SSL* a, int b), (a, b))
QUIL_DELAYED(kTls, void*, SSL_get_ex_data, (const SSL* a, int b), (a, b))
QUIL_DELAYED(kTls, int, SSL_get_ex_data_X509_STORE_CTX_idx, (), ())
QUIL_DELAYED(kTls, struct stack_st_X509*, SSL_get_peer_cert_chain, (const SSL* a), (a))
QUIL_DELAYED(kTls, long, SSL_get_verify_result, (const SSL* a), (a))
QUIL_DELAYED(kTls, const char*, SSL_get_version, (const SSL* a), (a))
QUIL_DELAYED(kTls, int, SSL_has_pending, (const SSL* a), (a))
QUIL_DELAYED(kTls, SSL*, SSL_new, (SSL_CTX * a), (a))
QUIL_DELAYED(kTls, int, SSL_read_ex, (SSL * a, void* b, size_t c, size_t* d), (a, b, c, d))
QUIL_DELAYED(kTls, int, SSL_session_reused, (const SSL* a), (a))
QUIL_DELAYED(kTls, int, SSL_set1_host, (SSL * a, const char* b), (a, b))
QUIL_DELAYED(kTls, int, SSL_set_ex_data, (SSL * a, int b, void* c), (a, b, c))
QUIL_DELAYED(kTls, int, SSL_set_fd, (SSL * a, int b), (a, b))
QUIL_DELAYED(kTls, int, SSL_set_session, (SSL * a, SSL_SESSION* b), (a, b))
QUIL_DELAYED(kTls, void, SSL_set_verify, (SSL * a, int b, SSL_verify_cb c), (a, b, c))
QUIL_DELAYED(kTls, int, SSL_shutdown, (SSL * a), (a))
QUIL_DELAYED(kTls, int, SSL_write_ex, (SSL * a, const void* b, size_t c, size_t* d), (a, b, c, d))
QUIL_DELAYED(kTls, const SSL_METHOD*, TLS_client_method, (), ())

// libcrypto
QUIL_DELAYED(kCrypto, int, ASN1_STRING_to_UTF8, (unsigned char** a, const ASN1_STRING* b), (a, b))
QUIL_DELAYED(kCrypto, long, BIO_ctrl, (BIO * a, int b, long c, void* d), (a, b, c, d))
QUIL_DELAYED(kCrypto, int, BIO_free, (BIO * a), (a))
QUIL_DELAYED(kCrypto, BIO*, BIO_new_mem_buf, (const void* a, int b), (a, b))
QUIL_DELAYED(kCrypto, void, CRYPTO_free, (void* a, const char* b, int c), (a, b, c))
QUIL_DELAYED(kCrypto, int, CRYPTO_get_ex_new_index,
             (int a, long b, void* c, CRYPTO_EX_new* d, CRYPTO_EX_dup* e, CRYPTO_EX_free* f), (a, b, c, d, e, f))
QUIL_DELAYED(kCrypto, void, ERR_clear_error, (), ())
QUIL_DELAYED(kCrypto, void, ERR_error_string_n, (unsigned long a, char* b, size_t c), (a, b, c))
QUIL_DELAYED(kCrypto, unsigned long, ERR_get_error, (), ())
QUIL_DELAYED(kCrypto, unsigned long, ERR_peek_error, (), ())
QUIL_DELAYED(kCrypto, unsigned long, ERR_peek_last_error, (), ())
QUIL_DELAYED(kCrypto, int, EVP_DecodeBlock, (unsigned char* a, const unsigned char* b, int c), (a, b, c))
QUIL_DELAYED(kCrypto, int, EVP_Digest,
             (const void* a, size_t b, unsigned char* c, unsigned int* d, const EVP_MD* e, ENGINE* f),
             (a, b, c, d, e, f))
QUIL_DELAYED(kCrypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * a, unsigned char* b, unsigned int* c), (a, b, c))
QUIL_DELAYED(kCrypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * a, const EVP_MD* b, ENGINE* c), (a, b, c))
QUIL_DELAYED(kCrypto, int, EVP_DigestUpdate, (EVP_MD_CTX * a, const void* b, size_t c), (a, b, c))
QUIL_DELAYED(kCrypto, int, EVP_EncodeBlock, (unsigned char* a, const unsigned char* b, int c), (a, b, c))
QUIL_DELAYED(kCrypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * a), (a))
QUIL_DELAYED(kCrypto, EVP_MD_CTX*, EVP_MD_CTX_new, (), ())
QUIL_DELAYED(kCrypto, void, EVP_PKEY_free, (EVP_PKEY * a), (a))
QUIL_DELAYED(kCrypto, const EVP_MD*, EVP_md5, (), ())
QUIL_DELAYED(kCrypto, const EVP_MD*, EVP_sha256, (), ())
QUIL_DELAYED(kCrypto, unsigned char*, HMAC,
             (const EVP_MD* a, const void* b, int c, const unsigned char* d, size_t e, unsigned char* f,
              unsigned int* g),
             (a, b, c, d, e, f, g))
QUIL_DELAYED(kCrypto, void, OPENSSL_cleanse, (void* a, size_t b), (a, b))
QUIL_DELAYED(kCrypto, void, OPENSSL_sk_free, (OPENSSL_STACK * a), (a))
QUIL_DELAYED(kCrypto, int, OPENSSL_sk_num, (const OPENSSL_STACK* a), (a))
QUIL_DELAYED(kCrypto, void, OPENSSL_sk_pop_free, (OPENSSL_STACK * a, void (*b)(void*)), (a, b))
QUIL_DELAYED(kCrypto, void*, OPENSSL_sk_value, (const OPENSSL_STACK* a, int b), (a, b))
QUIL_DELAYED(kCrypto, EVP_PKEY*, PEM_read_bio_PrivateKey, (BIO * a, EVP_PKEY** b, pem_password_cb* c, void* d),
             (a, b, c, d))
QUIL_DELAYED(kCrypto, X509*, PEM_read_bio_X509, (BIO * a, X509** b, pem_password_cb* c, void* d), (a, b, c, d))
QUIL_DELAYED(kCrypto, void, PKCS12_free, (PKCS12 * a), (a))
QUIL_DELAYED(kCrypto, int, PKCS12_parse, (PKCS12 * a, const char* b, EVP_PKEY** c, X509** d, struct stack_st_X509** e),
             (a, b, c, d, e))
QUIL_DELAYED(kCrypto, int, RAND_bytes, (unsigned char* a, int b), (a, b))
QUIL_DELAYED(kCrypto, ASN1_STRING*, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY* a), (a))
QUIL_DELAYED(kCrypto, X509_NAME_ENTRY*, X509_NAME_get_entry, (const X509_NAME* a, int b), (a, b))
QUIL_DELAYED(kCrypto, int, X509_NAME_get_index_by_NID, (const X509_NAME* a, int b, int c), (a, b, c))
QUIL_DELAYED(kCrypto, int, X509_STORE_CTX_get_error, (const X509_STORE_CTX* a), (a))
QUIL_DELAYED(kCrypto, int, X509_STORE_CTX_get_error_depth, (const X509_STORE_CTX* a), (a))
QUIL_DELAYED(kCrypto, void*, X509_STORE_CTX_get_ex_data, (const X509_STORE_CTX* a, int b), (a, b))
QUIL_DELAYED(kCrypto, int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * a, const char* b), (a, b))
QUIL_DELAYED(kCrypto, int, X509_VERIFY_PARAM_set_flags, (X509_VERIFY_PARAM * a, unsigned long b), (a, b))
QUIL_DELAYED(kCrypto, int, X509_check_private_key, (const X509* a, const EVP_PKEY* b), (a, b))
QUIL_DELAYED(kCrypto, int, X509_digest, (const X509* a, const EVP_MD* b, unsigned char* c, unsigned int* d),
             (a, b, c, d))
QUIL_DELAYED(kCrypto, void, X509_free, (X509 * a), (a))
QUIL_DELAYED(kCrypto, X509_NAME*, X509_get_issuer_name, (const X509* a), (a))
QUIL_DELAYED(kCrypto, X509_NAME*, X509_get_subject_name, (const X509* a), (a))
QUIL_DELAYED(kCrypto, int, X509_up_ref, (X509 * a), (a))
QUIL_DELAYED(kCrypto, const char*, X509_verify_cert_error_string, (long a), (a))
QUIL_DELAYED(kCrypto, PKCS12*, d2i_PKCS12_bio, (BIO * a, PKCS12** b), (a, b))
QUIL_DELAYED(kCrypto, EVP_PKEY*, d2i_PrivateKey_bio, (BIO * a, EVP_PKEY** b), (a, b))
QUIL_DELAYED(kCrypto, X509*, d2i_X509_bio, (BIO * a, X509** b), (a, b))

// libssh
QUIL_DELAYED(kSsh, void, sftp_attributes_free, (sftp_attributes a), (a))
QUIL_DELAYED(kSsh, char*, sftp_canonicalize_path, (sftp_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, sftp_chmod, (sftp_session a, const char* b, mode_t c), (a, b, c))
QUIL_DELAYED(kSsh, int, sftp_close, (sftp_file a), (a))
QUIL_DELAYED(kSsh, int, sftp_closedir, (sftp_dir a), (a))
QUIL_DELAYED(kSsh, int, sftp_dir_eof, (sftp_dir a), (a))
QUIL_DELAYED(kSsh, int, sftp_extension_supported, (sftp_session a, const char* b, const char* c), (a, b, c))
QUIL_DELAYED(kSsh, void, sftp_free, (sftp_session a), (a))
QUIL_DELAYED(kSsh, sftp_attributes, sftp_fstat, (sftp_file a), (a))
QUIL_DELAYED(kSsh, int, sftp_get_error, (sftp_session a), (a))
QUIL_DELAYED(kSsh, int, sftp_init, (sftp_session a), (a))
QUIL_DELAYED(kSsh, int, sftp_mkdir, (sftp_session a, const char* b, mode_t c), (a, b, c))
QUIL_DELAYED(kSsh, sftp_session, sftp_new, (ssh_session a), (a))
QUIL_DELAYED(kSsh, sftp_file, sftp_open, (sftp_session a, const char* b, int c, mode_t d), (a, b, c, d))
QUIL_DELAYED(kSsh, sftp_dir, sftp_opendir, (sftp_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, ssize_t, sftp_read, (sftp_file a, void* b, size_t c), (a, b, c))
QUIL_DELAYED(kSsh, sftp_attributes, sftp_readdir, (sftp_session a, sftp_dir b), (a, b))
QUIL_DELAYED(kSsh, int, sftp_rename, (sftp_session a, const char* b, const char* c), (a, b, c))
QUIL_DELAYED(kSsh, int, sftp_rmdir, (sftp_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, sftp_seek64, (sftp_file a, uint64_t b), (a, b))
QUIL_DELAYED(kSsh, int, sftp_server_version, (sftp_session a), (a))
QUIL_DELAYED(kSsh, sftp_attributes, sftp_stat, (sftp_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, sftp_unlink, (sftp_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, ssh_channel_change_pty_size, (ssh_channel a, int b, int c), (a, b, c))
QUIL_DELAYED(kSsh, int, ssh_channel_close, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, void, ssh_channel_free, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, int, ssh_channel_get_exit_status, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, int, ssh_channel_is_closed, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, int, ssh_channel_is_eof, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, ssh_channel, ssh_channel_new, (ssh_session a), (a))
QUIL_DELAYED(kSsh, int, ssh_channel_open_session, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, int, ssh_channel_poll, (ssh_channel a, int b), (a, b))
QUIL_DELAYED(kSsh, int, ssh_channel_read, (ssh_channel a, void* b, uint32_t c, int d), (a, b, c, d))
QUIL_DELAYED(kSsh, int, ssh_channel_read_nonblocking, (ssh_channel a, void* b, uint32_t c, int d), (a, b, c, d))
QUIL_DELAYED(kSsh, int, ssh_channel_read_timeout, (ssh_channel a, void* b, uint32_t c, int d, int e), (a, b, c, d, e))
QUIL_DELAYED(kSsh, int, ssh_channel_request_env, (ssh_channel a, const char* b, const char* c), (a, b, c))
QUIL_DELAYED(kSsh, int, ssh_channel_request_exec, (ssh_channel a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, ssh_channel_request_pty_size, (ssh_channel a, const char* b, int c, int d), (a, b, c, d))
QUIL_DELAYED(kSsh, int, ssh_channel_request_shell, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, int, ssh_channel_send_eof, (ssh_channel a), (a))
QUIL_DELAYED(kSsh, int, ssh_channel_write, (ssh_channel a, const void* b, uint32_t c), (a, b, c))
QUIL_DELAYED(kSsh, void, ssh_clean_pubkey_hash, (unsigned char** a), (a))
QUIL_DELAYED(kSsh, int, ssh_connect, (ssh_session a), (a))
QUIL_DELAYED(kSsh, void, ssh_disconnect, (ssh_session a), (a))
QUIL_DELAYED(kSsh, void, ssh_free, (ssh_session a), (a))
QUIL_DELAYED(kSsh, const char*, ssh_get_cipher_in, (ssh_session a), (a))
QUIL_DELAYED(kSsh, const char*, ssh_get_error, (void* a), (a))
QUIL_DELAYED(kSsh, socket_t, ssh_get_fd, (ssh_session a), (a))
QUIL_DELAYED(kSsh, char*, ssh_get_fingerprint_hash, (enum ssh_publickey_hash_type a, unsigned char* b, size_t c),
             (a, b, c))
QUIL_DELAYED(kSsh, const char*, ssh_get_hmac_in, (ssh_session a), (a))
QUIL_DELAYED(kSsh, char*, ssh_get_issue_banner, (ssh_session a), (a))
QUIL_DELAYED(kSsh, const char*, ssh_get_kex_algo, (ssh_session a), (a))
QUIL_DELAYED(kSsh, ssh_logging_callback, ssh_get_log_callback, (), ())
QUIL_DELAYED(kSsh, int, ssh_get_log_level, (), ())
QUIL_DELAYED(kSsh, void*, ssh_get_log_userdata, (), ())
QUIL_DELAYED(kSsh, int, ssh_get_publickey_hash,
             (const ssh_key a, enum ssh_publickey_hash_type b, unsigned char** c, size_t* d), (a, b, c, d))
QUIL_DELAYED(kSsh, int, ssh_get_server_publickey, (ssh_session a, ssh_key* b), (a, b))
QUIL_DELAYED(kSsh, const char*, ssh_get_serverbanner, (ssh_session a), (a))
QUIL_DELAYED(kSsh, int, ssh_is_connected, (ssh_session a), (a))
QUIL_DELAYED(kSsh, void, ssh_key_free, (ssh_key a), (a))
QUIL_DELAYED(kSsh, enum ssh_keytypes_e, ssh_key_type, (const ssh_key a), (a))
QUIL_DELAYED(kSsh, const char*, ssh_key_type_to_char, (enum ssh_keytypes_e a), (a))
QUIL_DELAYED(kSsh, ssh_session, ssh_new, (), ())
QUIL_DELAYED(kSsh, int, ssh_options_set, (ssh_session a, enum ssh_options_e b, const void* c), (a, b, c))
QUIL_DELAYED(kSsh, int, ssh_pki_import_privkey_base64,
             (const char* a, const char* b, ssh_auth_callback c, void* d, ssh_key* e), (a, b, c, d, e))
QUIL_DELAYED(kSsh, int, ssh_session_export_known_hosts_entry, (ssh_session a, char** b), (a, b))
QUIL_DELAYED(kSsh, enum ssh_known_hosts_e, ssh_session_is_known_server, (ssh_session a), (a))
QUIL_DELAYED(kSsh, int, ssh_set_log_callback, (ssh_logging_callback a), (a))
QUIL_DELAYED(kSsh, int, ssh_set_log_level, (int a), (a))
QUIL_DELAYED(kSsh, int, ssh_set_log_userdata, (void* a), (a))
QUIL_DELAYED(kSsh, void*, ssh_string_data, (ssh_string a), (a))
QUIL_DELAYED(kSsh, void, ssh_string_free, (ssh_string a), (a))
QUIL_DELAYED(kSsh, void, ssh_string_free_char, (char* a), (a))
QUIL_DELAYED(kSsh, size_t, ssh_string_len, (ssh_string a), (a))
QUIL_DELAYED(kSsh, int, ssh_userauth_agent, (ssh_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, ssh_userauth_kbdint, (ssh_session a, const char* b, const char* c), (a, b, c))
QUIL_DELAYED(kSsh, const char*, ssh_userauth_kbdint_getinstruction, (ssh_session a), (a))
QUIL_DELAYED(kSsh, const char*, ssh_userauth_kbdint_getname, (ssh_session a), (a))
QUIL_DELAYED(kSsh, int, ssh_userauth_kbdint_getnprompts, (ssh_session a), (a))
QUIL_DELAYED(kSsh, const char*, ssh_userauth_kbdint_getprompt, (ssh_session a, unsigned int b, char* c), (a, b, c))
QUIL_DELAYED(kSsh, int, ssh_userauth_kbdint_setanswer, (ssh_session a, unsigned int b, const char* c), (a, b, c))
QUIL_DELAYED(kSsh, int, ssh_userauth_list, (ssh_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, ssh_userauth_none, (ssh_session a, const char* b), (a, b))
QUIL_DELAYED(kSsh, int, ssh_userauth_password, (ssh_session a, const char* b, const char* c), (a, b, c))
QUIL_DELAYED(kSsh, int, ssh_userauth_publickey, (ssh_session a, const char* b, const ssh_key c), (a, b, c))
