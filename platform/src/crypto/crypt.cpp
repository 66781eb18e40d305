// The CryptoAPI over OpenSSL's libcrypto.
//
// Providers are a fixed table; key containers live in this process only
// (a container is created by CRYPT_NEWKEYSET and keeps its key-exchange
// pair until CRYPT_DELETEKEYSET). Block ciphers run one block at a time
// through ECB so that the chaining modes and the key's running IV are ours,
// as the API defines them. DES comes from OpenSSL's legacy provider, loaded
// into a library context of our own so the process default stays as it is.
#include "win/crypt.h"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/opensslv.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/modules.h"
#include "win/registry.h"

namespace {

// libcrypto is loaded when the API is first used, not with every program
// that links the platform: its relocations were a tenth of a print job's
// start-up. Missing, it ends the process at that first use, as it ended
// every program's start before.
#define MORVA_CRYPTO_FUNCTIONS(X) \
  X(EVP_CIPHER_CTX_free) \
  X(EVP_CIPHER_CTX_new) \
  X(EVP_CIPHER_CTX_set_padding) \
  X(EVP_CIPHER_fetch) \
  X(EVP_CipherInit_ex2) \
  X(EVP_CipherUpdate) \
  X(EVP_Digest) \
  X(EVP_DigestFinal_ex) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_MD_CTX_free) \
  X(EVP_MD_CTX_new) \
  X(EVP_MD_get_size) \
  X(EVP_PKEY_CTX_free) \
  X(EVP_PKEY_CTX_new_from_pkey) \
  X(EVP_PKEY_CTX_set_rsa_padding) \
  X(EVP_PKEY_Q_keygen) \
  X(EVP_PKEY_decrypt) \
  X(EVP_PKEY_decrypt_init) \
  X(EVP_PKEY_encrypt) \
  X(EVP_PKEY_encrypt_init) \
  X(EVP_PKEY_free) \
  X(EVP_PKEY_get_size) \
  X(EVP_md5) \
  X(EVP_sha1) \
  X(OSSL_LIB_CTX_new) \
  X(OSSL_PROVIDER_load) \
  X(RAND_bytes_ex)

// Holds one pointer per name in MORVA_CRYPTO_FUNCTIONS, each typed from the libcrypto declaration
// it stands in for. Calls made through crypto() are therefore checked against the headers, yet
// nothing links to the library.
struct Crypto {
#define MORVA_CRYPTO_POINTER(f) decltype(&::f) f = nullptr;
  MORVA_CRYPTO_FUNCTIONS(MORVA_CRYPTO_POINTER)
#undef MORVA_CRYPTO_POINTER
};

// Loads libcrypto on the first call and builds the pointer table; the function-local static runs
// this once, even when threads race to the first call. A missing library or any missing listed
// symbol aborts the process. The table is never freed and the library never closed, so the
// pointers stay valid until exit.
const Crypto& crypto() {
  static const Crypto* const loaded = [] {
    // The soname takes the major version of the headers this was compiled against, e.g.
    // "libcrypto.so.3" for OPENSSL_VERSION_MAJOR 3. The loaded library then matches the
    // declarations the pointers are typed from.
    const std::string name = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
    // RTLD_NOW resolves all of the library's own symbols here rather than at some later call.
    // RTLD_LOCAL keeps them out of the global lookup scope of objects loaded afterwards.
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::fprintf(stderr, "the CryptoAPI needs %s: %s\n", name.c_str(), dlerror());
      std::abort();
    }
    auto* c = new Crypto;
// Each symbol is looked up by its own name, which # turns into a string, and cast to the type of
// its declaration.
#define MORVA_CRYPTO_LOAD(f)                                                  \
  c->f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f));                    \
  if (!c->f) {                                                                \
    std::fprintf(stderr, "the CryptoAPI needs %s in %s\n", #f, name.c_str()); \
    std::abort();                                                             \
  }
    MORVA_CRYPTO_FUNCTIONS(MORVA_CRYPTO_LOAD)
#undef MORVA_CRYPTO_LOAD
    return c;
  }();
  return *loaded;
}

// One row of the provider table. It gives the name CryptAcquireContextA matches, the provider
// type, which block ciphers provider_has allows, and whether this row is chosen when only a type
// is asked for.
struct ProviderInfo {
  const char* name;
  DWORD type;
  bool des;
  bool aes;
  bool type_default;
};

// The providers of this machine; the type's default is marked.
constexpr ProviderInfo kProviders[] = {
    {"Microsoft Base Cryptographic Provider v1.0", PROV_RSA_FULL, true, false, true},
    {"Microsoft Enhanced Cryptographic Provider v1.0", PROV_RSA_FULL, true, false, false},
    {"Microsoft RSA SChannel Cryptographic Provider", PROV_RSA_SCHANNEL, true, false, true},
    {"Microsoft Enhanced RSA and AES Cryptographic Provider", PROV_RSA_AES, true, true, true},
};

// The size of every pair generate_pair makes. CryptGenKey accepts only this size, or zero, in the
// high 16 bits of its flags.
constexpr size_t kRsaBits = 1024;

struct PkeyFree {
  // Frees a pair through the loaded library when its last owner goes. That owner may be a
  // container or any key handle.
  void operator()(EVP_PKEY* k) const { crypto().EVP_PKEY_free(k); }
};
using Pkey = std::shared_ptr<EVP_PKEY>;

// A named key set. Its exchange pair is shared by every provider handle opened on it and by each
// key handle made from it.
struct Container {
  Pkey exchange;
};

struct Provider {
  const ProviderInfo* info;
  // For a named container this shares ownership with State::containers. Erasing the map entry with
  // CRYPT_DELETEKEYSET therefore leaves handles that are already open still holding the container.
  std::shared_ptr<Container> container;  // a verify context has its own
};

// A digest in progress. Once finished it keeps value and refuses more data, which CryptHashData
// checks through finished.
struct Hash {
  HCRYPTPROV prov;
  ALG_ID alg;
  // Created in CryptCreateHash and freed in CryptDestroyHash.
  EVP_MD_CTX* ctx;
  bool finished;
  std::vector<BYTE> value;
};

// A key handle's state. A block key has a non-empty secret and no pair; an exchange key has a pair
// and an empty secret. The functions below tell the two apart by these fields.
struct Key {
  HCRYPTPROV prov;
  ALG_ID alg;
  std::vector<BYTE> secret;  // block keys
  Pkey pair;                 // exchange keys
  DWORD mode = CRYPT_MODE_CBC;
  DWORD padding = PKCS5_PADDING;
  // The starting vector, one block long. add_key sets it to zeros and KP_IV replaces it.
  std::vector<BYTE> iv;
  // The running vector. In CBC it holds the last ciphertext block. It is reset to iv after each
  // final call, on KP_IV and on KP_MODE, so separate messages each start from the IV.
  std::vector<BYTE> chain;
};

// Process-wide tables behind one mutex. Each Crypt function takes the lock before touching the
// maps. CryptGenRandom holds it only for its handle check.
struct State {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<Container>> containers;
  std::map<ULONG_PTR, std::unique_ptr<Provider>> provs;
  std::map<ULONG_PTR, std::unique_ptr<Hash>> hashes;
  std::map<ULONG_PTR, std::unique_ptr<Key>> keys;
  // One counter serves providers, hashes and keys alike, stepped by 0x10. The first handle is
  // therefore 0x1010, and a handle of one kind never equals another's.
  ULONG_PTR next_handle = 0x1000;
  // Types set by crypt_refuse_provider_type. CryptAcquireContextA rejects them before it consults
  // the provider table.
  std::vector<DWORD> refused_types;
  OSSL_LIB_CTX* libctx = nullptr;
  EVP_CIPHER* des = nullptr;
  EVP_CIPHER* aes = nullptr;
};

// Builds the state on first use, which also loads libcrypto through crypto(). It loads the default
// and legacy providers into a private library context. If that context cannot be made, des and aes
// stay null and block_op fails every block. The State is never destroyed, so handles still open at
// exit are not torn down.
State& state() {
  static State* s = [] {
    auto* st = new State;
    st->libctx = crypto().OSSL_LIB_CTX_new();
    if (st->libctx) {
      crypto().OSSL_PROVIDER_load(st->libctx, "default");
      crypto().OSSL_PROVIDER_load(st->libctx, "legacy");
      st->des = crypto().EVP_CIPHER_fetch(st->libctx, "DES-ECB", nullptr);
      st->aes = crypto().EVP_CIPHER_fetch(st->libctx, "AES-128-ECB", nullptr);
    }
    return st;
  }();
  return *s;
}

// Sets the thread's last error and returns FALSE, so each failing path is a single return.
BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

ULONG_PTR new_handle(State& s) { return s.next_handle += 0x10; }

// Returns null for an unknown handle. The pointer stays owned by the table and is valid only while
// the lock is held and the entry remains.
template <class T>
T* lookup(std::map<ULONG_PTR, std::unique_ptr<T>>& table, ULONG_PTR h) {
  auto it = table.find(h);
  return it == table.end() ? nullptr : it->second.get();
}

// AES-128 uses 16-byte blocks and keys. Since provider_has lets only DES and AES-128 through as
// block algorithms, everything else reaching here is DES, with 8 bytes of each.
size_t block_size(ALG_ID alg) { return alg == CALG_AES_128 ? 16 : 8; }
size_t key_size(ALG_ID alg) { return alg == CALG_AES_128 ? 16 : 8; }

// An id other than DES or AES-128 is refused, whatever the provider's flags.
bool provider_has(const ProviderInfo* p, ALG_ID alg) {
  if (alg == CALG_DES) return p->des;
  if (alg == CALG_AES_128) return p->aes;
  return false;
}

// Returns null for anything but MD5 and SHA-1; CryptCreateHash turns that into NTE_BAD_ALGID.
const EVP_MD* digest_of(ALG_ID alg) {
  if (alg == CALG_MD5) return crypto().EVP_md5();
  if (alg == CALG_SHA1) return crypto().EVP_sha1();
  return nullptr;
}

// One block through the key's cipher without chaining.
bool block_op(State& s, const Key& k, bool encrypt, const BYTE* in, BYTE* out) {
  // Each block gets a fresh ECB context with padding off, so exactly one block goes in and must
  // come out. An output of any other length fails, as does a cipher that could not be fetched.
  EVP_CIPHER* c = k.alg == CALG_AES_128 ? s.aes : s.des;
  if (!c) return false;
  EVP_CIPHER_CTX* ctx = crypto().EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n = 0;
  bool ok = crypto().EVP_CipherInit_ex2(ctx, c, k.secret.data(), nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
            crypto().EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            crypto().EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(block_size(k.alg))) == 1 &&
            static_cast<size_t>(n) == block_size(k.alg);
  crypto().EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// Transforms length bytes in place, so length must be a whole number of blocks; the callers check
// or pad to that. In CBC, encryption XORs the plaintext with chain before the cipher and keeps the
// ciphertext as the new chain. Decryption XORs after the cipher and keeps the incoming ciphertext.
// ECB leaves chain alone. Because chain persists, a 16-byte DES message sent as two non-final
// 8-byte calls gives the same output as one call.
bool run_blocks(State& s, Key& k, bool encrypt, BYTE* data, size_t length) {
  size_t bs = block_size(k.alg);
  std::vector<BYTE> in(bs), out(bs);
  for (size_t off = 0; off < length; off += bs) {
    std::memcpy(in.data(), data + off, bs);
    if (k.mode == CRYPT_MODE_CBC && encrypt)
      for (size_t i = 0; i < bs; ++i) in[i] ^= k.chain[i];
    if (!block_op(s, k, encrypt, in.data(), out.data())) return false;
    if (k.mode == CRYPT_MODE_CBC) {
      if (encrypt) {
        k.chain = out;
      } else {
        for (size_t i = 0; i < bs; ++i) out[i] ^= k.chain[i];
        // This must be taken before the memcpy below overwrites the block with plaintext.
        k.chain.assign(data + off, data + off + bs);
      }
    }
    std::memcpy(data + off, out.data(), bs);
  }
  return true;
}

// Makes an RSA pair of kRsaBits in the private context, or an empty Pkey on failure.
Pkey generate_pair(State& s) {
  EVP_PKEY* k = crypto().EVP_PKEY_Q_keygen(s.libctx, nullptr, "RSA", kRsaBits);
  return k ? Pkey(k, PkeyFree()) : Pkey();
}

// Gives the modulus length in bytes, e.g. 128 for a 1024-bit pair.
size_t modulus_bytes(const Pkey& p) { return static_cast<size_t>(crypto().EVP_PKEY_get_size(p.get())); }

// Runs PKCS#1 v1.5 with OpenSSL's two-call pattern. The first call, with no output buffer, gives
// an upper bound on the length. The second call writes the output and sets the real length, which
// for decryption is the shorter message.
bool rsa_crypt(State& s, const Pkey& p, bool encrypt, const BYTE* in, size_t n, std::vector<BYTE>& out) {
  EVP_PKEY_CTX* ctx = crypto().EVP_PKEY_CTX_new_from_pkey(s.libctx, p.get(), nullptr);
  if (!ctx) return false;
  size_t len = 0;
  bool ok = (encrypt ? crypto().EVP_PKEY_encrypt_init(ctx) : crypto().EVP_PKEY_decrypt_init(ctx)) == 1 &&
            crypto().EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
  if (ok)
    ok = (encrypt ? crypto().EVP_PKEY_encrypt(ctx, nullptr, &len, in, n) : crypto().EVP_PKEY_decrypt(ctx, nullptr, &len, in, n)) == 1;
  if (ok) {
    out.resize(len);
    ok = (encrypt ? crypto().EVP_PKEY_encrypt(ctx, out.data(), &len, in, n) : crypto().EVP_PKEY_decrypt(ctx, out.data(), &len, in, n)) ==
         1;
    out.resize(ok ? len : 0);
  }
  crypto().EVP_PKEY_CTX_free(ctx);
  return ok;
}

// Block keys start with an all-zero IV one block long and a chain equal to it; exchange keys,
// having an empty secret, get neither. The table takes ownership and the new handle is returned.
ULONG_PTR add_key(State& s, std::unique_ptr<Key> k) {
  if (!k->secret.empty()) {
    k->iv.assign(block_size(k->alg), 0);
    k->chain = k->iv;
  }
  ULONG_PTR h = new_handle(s);
  s.keys[h] = std::move(k);
  return h;
}

// Safe to call again: a finished hash returns true without touching ctx. This lets HP_HASHVAL be
// read twice and lets CryptDeriveKey follow a read.
bool finish_hash(Hash& h) {
  if (h.finished) return true;
  unsigned int n = 0;
  h.value.resize(EVP_MAX_MD_SIZE);
  if (crypto().EVP_DigestFinal_ex(h.ctx, h.value.data(), &n) != 1) return false;
  h.value.resize(n);
  h.finished = true;
  return true;
}

}  // namespace

extern "C" {

// Checks run in this order: refused types, then lookup by name (when one is given) or by the
// type's default row, then the type match, then the flags. With no name and PROV_RSA_FULL, the
// Base provider row is chosen, since it is the one marked default for that type.
BOOL CryptAcquireContextA(HCRYPTPROV* prov, LPCSTR container, LPCSTR provider, DWORD type, DWORD flags) {
  if (!prov) return fail(ERROR_INVALID_PARAMETER);
  *prov = 0;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (std::find(s.refused_types.begin(), s.refused_types.end(), type) != s.refused_types.end())
    return fail(NTE_PROV_TYPE_NOT_DEF);
  const ProviderInfo* info = nullptr;
  for (const auto& p : kProviders) {
    if (provider && *provider) {
      if (std::strcmp(p.name, provider) == 0) info = &p;
    } else if (p.type == type && p.type_default) {
      info = &p;
    }
    if (info) break;
  }
  if (!info) return fail(provider && *provider ? NTE_KEYSET_NOT_DEF : NTE_PROV_TYPE_NOT_DEF);
  // A provider found by name but of a different type fails here.
  if (info->type != type) return fail(NTE_PROV_TYPE_NOT_DEF);
  if (flags & ~(CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET | CRYPT_SILENT | CRYPT_VERIFYCONTEXT))
    return fail(NTE_BAD_FLAGS);

  auto p = std::make_unique<Provider>();
  p->info = info;
  // A verify context gets a fresh container outside the map. Its exchange pair disappears with the
  // handle, and the container name and keyset flags are ignored.
  if ((flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
    p->container = std::make_shared<Container>();
  } else {
    // The map key joins provider name, scope and container name, e.g. "Microsoft Base
    // Cryptographic Provider v1.0|u|default" for a null or empty name. The same name under another
    // provider or scope is therefore a separate container.
    std::string key = std::string(info->name) + ((flags & CRYPT_MACHINE_KEYSET) ? "|m|" : "|u|") +
                      (container && *container ? container : "default");
    auto it = s.containers.find(key);
    // Delete is tested before new, so when both flags are given, deletion wins.
    if (flags & CRYPT_DELETEKEYSET) {
      if (it == s.containers.end()) return fail(NTE_BAD_KEYSET);
      s.containers.erase(it);
      return TRUE;  // no handle is returned
    }
    if (flags & CRYPT_NEWKEYSET) {
      if (it != s.containers.end()) return fail(NTE_EXISTS);
      it = s.containers.emplace(key, std::make_shared<Container>()).first;
    } else if (it == s.containers.end()) {
      return fail(NTE_BAD_KEYSET);
    }
    p->container = it->second;
  }
  // The handle is stored only after every check passes, so each failure leaves *prov at zero.
  ULONG_PTR h = new_handle(s);
  s.provs[h] = std::move(p);
  *prov = h;
  return TRUE;
}

// Removes the handle and with it this handle's reference to the container. Encryption, decryption
// and hashing through existing key and hash handles never look the provider up again.
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags) {
  if (flags) return fail(NTE_BAD_FLAGS);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.provs.erase(prov) == 0) return fail(NTE_BAD_UID);
  return TRUE;
}

// The lock is released before bytes are drawn, so a long read does not hold up other calls. buffer
// may be null when length is zero.
BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* buffer) {
  State& s = state();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!lookup(s.provs, prov)) return fail(NTE_BAD_UID);
  }
  if (length && !buffer) return fail(ERROR_INVALID_PARAMETER);
  if (length && crypto().RAND_bytes_ex(s.libctx, buffer, length, 0) != 1) return fail(NTE_FAIL);
  return TRUE;
}

// Only unkeyed MD5 and SHA-1 digests are made. On a failed init the new context is freed before
// returning.
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
  if (!hash) return fail(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!lookup(s.provs, prov)) return fail(NTE_BAD_UID);
  if (key != 0) return fail(NTE_BAD_KEY);  // keyed hashes are not offered
  if (flags) return fail(NTE_BAD_FLAGS);
  const EVP_MD* md = digest_of(alg);
  if (!md) return fail(NTE_BAD_ALGID);
  auto h = std::make_unique<Hash>();
  h->prov = prov;
  h->alg = alg;
  h->finished = false;
  h->ctx = crypto().EVP_MD_CTX_new();
  if (!h->ctx || crypto().EVP_DigestInit_ex(h->ctx, md, nullptr) != 1) {
    crypto().EVP_MD_CTX_free(h->ctx);
    return fail(NTE_NO_MEMORY);
  }
  ULONG_PTR handle = new_handle(s);
  s.hashes[handle] = std::move(h);
  *hash = handle;
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Hash* h = lookup(s.hashes, hash);
  if (!h) return fail(NTE_BAD_HASH);
  if (flags) return fail(NTE_BAD_FLAGS);
  if (h->finished) return fail(NTE_BAD_HASH_STATE);
  if (length && !data) return fail(ERROR_INVALID_PARAMETER);
  if (length && crypto().EVP_DigestUpdate(h->ctx, data, length) != 1) return fail(NTE_FAIL);
  return TRUE;
}

// Follows the usual size query. Null data gets the needed size and TRUE; a buffer that is too
// small gets the size and ERROR_MORE_DATA. Neither case finishes the hash. For SHA-1, HP_HASHSIZE
// returns 4 bytes holding 20, and HP_HASHVAL needs 20 bytes.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Hash* h = lookup(s.hashes, hash);
  if (!h) return fail(NTE_BAD_HASH);
  if (!length) return fail(ERROR_INVALID_PARAMETER);
  if (flags) return fail(NTE_BAD_FLAGS);
  BYTE word[4];
  const BYTE* src = nullptr;
  DWORD n = 0;
  DWORD md_size = static_cast<DWORD>(crypto().EVP_MD_get_size(digest_of(h->alg)));
  switch (param) {
    case HP_ALGID:
    case HP_HASHSIZE: {
      DWORD v = param == HP_ALGID ? h->alg : md_size;
      // The DWORD is copied in host byte order.
      std::memcpy(word, &v, 4);
      src = word;
      n = 4;
      break;
    }
    case HP_HASHVAL:
      n = md_size;
      break;
    default:
      return fail(NTE_BAD_TYPE);
  }
  if (!data) {
    *length = n;
    return TRUE;
  }
  if (*length < n) {
    *length = n;
    return fail(ERROR_MORE_DATA);
  }
  if (param == HP_HASHVAL) {
    // Reading the value ends the hash: no more data may be added.
    if (!finish_hash(*h)) return fail(NTE_FAIL);
    src = h->value.data();
  }
  std::memcpy(data, src, n);
  *length = n;
  return TRUE;
}

// The context is freed before erase, because erase destroys the Hash that h points to.
BOOL CryptDestroyHash(HCRYPTHASH hash) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Hash* h = lookup(s.hashes, hash);
  if (!h) return fail(NTE_BAD_HASH);
  crypto().EVP_MD_CTX_free(h->ctx);
  s.hashes.erase(hash);
  return TRUE;
}

// An exchange id makes a new pair that also becomes the container's, so a later CryptGetUserKey on
// any handle to that container returns it. Key handles made earlier keep the old pair through
// shared ownership. The high 16 bits of flags may carry the length, e.g. 1024 << 16. A block
// algorithm gets a random secret of key_size bytes.
BOOL CryptGenKey(HCRYPTPROV prov, ALG_ID alg, DWORD flags, HCRYPTKEY* key) {
  if (!key) return fail(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Provider* p = lookup(s.provs, prov);
  if (!p) return fail(NTE_BAD_UID);
  auto k = std::make_unique<Key>();
  k->prov = prov;
  if (alg == AT_KEYEXCHANGE || alg == CALG_RSA_KEYX) {
    DWORD bits = flags >> 16;
    if (bits != 0 && bits != kRsaBits) return fail(NTE_BAD_FLAGS);
    Pkey pair = generate_pair(s);
    if (!pair) return fail(NTE_FAIL);
    p->container->exchange = pair;  // replaces the container's pair
    k->alg = CALG_RSA_KEYX;
    k->pair = pair;
  } else if (provider_has(p->info, alg)) {
    k->alg = alg;
    k->secret.resize(key_size(alg));
    if (crypto().RAND_bytes_ex(s.libctx, k->secret.data(), k->secret.size(), 0) != 1) return fail(NTE_FAIL);
  } else {
    return fail(NTE_BAD_ALGID);
  }
  *key = add_key(s, std::move(k));
  return TRUE;
}

// Only AT_KEYEXCHANGE is accepted. Each call returns a new handle sharing the container's pair,
// and destroying one handle leaves the pair alive while others hold it.
BOOL CryptGetUserKey(HCRYPTPROV prov, DWORD key_spec, HCRYPTKEY* key) {
  if (!key) return fail(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Provider* p = lookup(s.provs, prov);
  if (!p) return fail(NTE_BAD_UID);
  if (key_spec != AT_KEYEXCHANGE || !p->container->exchange) return fail(NTE_NO_KEY);
  auto k = std::make_unique<Key>();
  k->prov = prov;
  k->alg = CALG_RSA_KEYX;
  k->pair = p->container->exchange;
  *key = add_key(s, std::move(k));
  return TRUE;
}

// Finishes the hash, so no more data can be added, though its value stays readable. The key is the
// first key_size bytes of the hash value: DES from SHA-1 takes bytes 0 to 7 of 20. A length given
// in the high 16 bits of flags must be 64 for DES or 128 for AES.
BOOL CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key) {
  if (!key) return fail(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Provider* p = lookup(s.provs, prov);
  if (!p) return fail(NTE_BAD_UID);
  Hash* h = lookup(s.hashes, hash);
  if (!h) return fail(NTE_BAD_HASH);
  if (!provider_has(p->info, alg)) return fail(NTE_BAD_ALGID);
  DWORD bits = flags >> 16;
  if (bits != 0 && bits != key_size(alg) * 8) return fail(NTE_BAD_FLAGS);
  if (!finish_hash(*h)) return fail(NTE_FAIL);
  // Copied so the hash's own value stays as it is.
  std::vector<BYTE> material = h->value;
  if (material.size() < key_size(alg)) {
    // A key longer than the hash value: the value XORed into 64 bytes of
    // 0x36 and of 0x5C, each hashed, the two results joined.
    const EVP_MD* md = digest_of(h->alg);
    std::vector<BYTE> out;
    for (BYTE pad : {BYTE{0x36}, BYTE{0x5C}}) {
      BYTE buf[64];
      std::memset(buf, pad, sizeof buf);
      for (size_t i = 0; i < h->value.size(); ++i) buf[i] ^= h->value[i];
      BYTE d[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      if (crypto().EVP_Digest(buf, sizeof buf, d, &n, md, nullptr) != 1) return fail(NTE_FAIL);
      out.insert(out.end(), d, d + n);
    }
    material = out;
  }
  auto k = std::make_unique<Key>();
  k->prov = prov;
  k->alg = alg;
  k->secret.assign(material.begin(), material.begin() + static_cast<std::ptrdiff_t>(key_size(alg)));
  *key = add_key(s, std::move(k));
  return TRUE;
}

// The header gives the blob type in byte 0, the version in byte 1, and the little-endian ALG_ID of
// the imported key in bytes 4 to 7. A SIMPLEBLOB body is the wrapping algorithm id followed by RSA
// ciphertext. A PLAINTEXTKEYBLOB body is a 4-byte length followed by the key bytes.
BOOL CryptImportKey(HCRYPTPROV prov, const BYTE* blob, DWORD length, HCRYPTKEY pub_key, DWORD flags, HCRYPTKEY* key) {
  if (!key || !blob) return fail(ERROR_INVALID_PARAMETER);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Provider* p = lookup(s.provs, prov);
  if (!p) return fail(NTE_BAD_UID);
  if (flags & ~CRYPT_EXPORTABLE) return fail(NTE_BAD_FLAGS);
  if (length < sizeof(BLOBHEADER)) return fail(NTE_BAD_DATA);
  BYTE type = blob[0];
  ALG_ID alg = static_cast<ALG_ID>(blob[4]) | static_cast<ALG_ID>(blob[5]) << 8 | static_cast<ALG_ID>(blob[6]) << 16 |
               static_cast<ALG_ID>(blob[7]) << 24;
  if (blob[1] != CUR_BLOB_VERSION) return fail(NTE_BAD_VER);
  if (!provider_has(p->info, alg)) return fail(NTE_BAD_ALGID);
  std::vector<BYTE> secret;
  const BYTE* body = blob + sizeof(BLOBHEADER);
  size_t body_len = length - sizeof(BLOBHEADER);
  if (type == SIMPLEBLOB) {
    Key* xk = lookup(s.keys, pub_key);
    if (!xk || !xk->pair) return fail(NTE_BAD_KEY);
    if (body_len < 4) return fail(NTE_BAD_DATA);
    ALG_ID xalg = static_cast<ALG_ID>(body[0]) | static_cast<ALG_ID>(body[1]) << 8 |
                  static_cast<ALG_ID>(body[2]) << 16 | static_cast<ALG_ID>(body[3]) << 24;
    if (xalg != CALG_RSA_KEYX) return fail(NTE_BAD_ALGID);
    size_t mb = modulus_bytes(xk->pair);
    // For a 1024-bit pair the body must be exactly 4 + 128 = 132 bytes.
    if (body_len - 4 != mb) return fail(NTE_BAD_DATA);
    std::vector<BYTE> big(body + 4, body + 4 + mb);
    // The blob stores the ciphertext least significant byte first, while OpenSSL reads it most
    // significant first. CryptEncrypt reverses its output the same way.
    std::reverse(big.begin(), big.end());
    if (!rsa_crypt(s, xk->pair, false, big.data(), big.size(), secret)) return fail(NTE_BAD_DATA);
  } else if (type == PLAINTEXTKEYBLOB) {
    if (body_len < 4) return fail(NTE_BAD_DATA);
    DWORD n = static_cast<DWORD>(body[0]) | static_cast<DWORD>(body[1]) << 8 | static_cast<DWORD>(body[2]) << 16 |
              static_cast<DWORD>(body[3]) << 24;
    // The length is bounded by the bytes after the length field, e.g. a 12-byte body allows at
    // most 8.
    if (n > body_len - 4) return fail(NTE_BAD_DATA);
    secret.assign(body + 4, body + 4 + n);
  } else {
    return fail(NTE_BAD_TYPE);
  }
  // Whichever path supplied the secret, its length must match the algorithm, e.g. a 16-byte secret
  // declared as CALG_DES fails here.
  if (secret.size() != key_size(alg)) return fail(NTE_BAD_DATA);
  auto k = std::make_unique<Key>();
  k->prov = prov;
  k->alg = alg;
  k->secret = std::move(secret);
  *key = add_key(s, std::move(k));
  return TRUE;
}

// Works on block keys only. KP_IV reads one block from data, while KP_MODE and KP_PADDING read a
// DWORD in host order.
BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Key* k = lookup(s.keys, key);
  if (!k) return fail(NTE_BAD_KEY);
  if (flags) return fail(NTE_BAD_FLAGS);
  if (!data) return fail(ERROR_INVALID_PARAMETER);
  if (k->secret.empty()) return fail(NTE_BAD_TYPE);
  DWORD v = 0;
  switch (param) {
    case KP_IV:
      k->iv.assign(data, data + block_size(k->alg));
      k->chain = k->iv;
      return TRUE;
    case KP_MODE:
      std::memcpy(&v, data, 4);
      if (v != CRYPT_MODE_CBC && v != CRYPT_MODE_ECB) return fail(NTE_BAD_DATA);
      k->mode = v;
      // Changing mode restarts the chain from the IV, so no CBC state carries over into the new
      // mode.
      k->chain = k->iv;
      return TRUE;
    case KP_PADDING:
      std::memcpy(&v, data, 4);
      if (v != PKCS5_PADDING) return fail(NTE_BAD_DATA);
      k->padding = v;
      return TRUE;
    default:
      return fail(NTE_BAD_TYPE);
  }
}

// Null data gets only the size; a buffer that is too small gets the size and ERROR_MORE_DATA.
// KP_KEYLEN is in bits: 1024 for a pair, 64 for DES, 128 for AES. Mode, padding and IV exist only
// for block keys.
BOOL CryptGetKeyParam(HCRYPTKEY key, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Key* k = lookup(s.keys, key);
  if (!k) return fail(NTE_BAD_KEY);
  if (!length) return fail(ERROR_INVALID_PARAMETER);
  if (flags) return fail(NTE_BAD_FLAGS);
  std::vector<BYTE> out;
  auto word = [&out](DWORD v) { out.assign(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4); };
  switch (param) {
    case KP_ALGID:
      word(k->alg);
      break;
    case KP_KEYLEN:
      word(static_cast<DWORD>(k->pair ? modulus_bytes(k->pair) * 8 : k->secret.size() * 8));
      break;
    case KP_MODE:
      if (k->secret.empty()) return fail(NTE_BAD_TYPE);
      word(k->mode);
      break;
    case KP_PADDING:
      if (k->secret.empty()) return fail(NTE_BAD_TYPE);
      word(k->padding);
      break;
    case KP_IV:
      if (k->secret.empty()) return fail(NTE_BAD_TYPE);
      out = k->iv;
      break;
    default:
      return fail(NTE_BAD_TYPE);
  }
  DWORD n = static_cast<DWORD>(out.size());
  if (data && *length < n) {
    *length = n;
    return fail(ERROR_MORE_DATA);
  }
  if (data) std::memcpy(data, out.data(), n);
  *length = n;
  return TRUE;
}

// An exchange key takes a single final call; it encrypts at most the modulus minus 11 bytes and
// returns exactly modulus bytes, reversed. A block key in a non-final call needs whole blocks and
// continues the chain. In a final call it adds PKCS#5 padding of 1 to bs bytes.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD buffer_length) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Key* k = lookup(s.keys, key);
  if (!k) return fail(NTE_BAD_KEY);
  if (hash != 0) return fail(NTE_BAD_HASH);
  if (!length) return fail(ERROR_INVALID_PARAMETER);
  if (flags) return fail(NTE_BAD_FLAGS);
  DWORD n = *length;
  if (k->pair) {
    size_t mb = modulus_bytes(k->pair);
    if (!final) return fail(NTE_BAD_DATA);
    // For a 1024-bit pair that is at most 117 bytes, the 11 being PKCS#1 v1.5's overhead.
    if (n + 11 > mb) return fail(NTE_BAD_LEN);
    // Null data is a size query and returns TRUE; a short buffer fails. Both report the modulus
    // size.
    if (!data || buffer_length < mb) {
      *length = static_cast<DWORD>(mb);
      return data ? fail(ERROR_MORE_DATA) : TRUE;
    }
    std::vector<BYTE> out;
    if (!rsa_crypt(s, k->pair, true, data, n, out) || out.size() != mb) return fail(NTE_FAIL);
    std::reverse(out.begin(), out.end());
    std::memcpy(data, out.data(), mb);
    *length = static_cast<DWORD>(mb);
    return TRUE;
  }
  size_t bs = block_size(k->alg);
  if (!final && n % bs) return fail(NTE_BAD_DATA);
  // A final call always pads: with 8-byte blocks, 13 bytes become 16 and 16 bytes become 24.
  DWORD out_len = final ? static_cast<DWORD>(n + (bs - n % bs)) : n;
  if (!data) {
    *length = out_len;
    return TRUE;
  }
  if (buffer_length < out_len) {
    *length = out_len;
    return fail(ERROR_MORE_DATA);
  }
  if (final) {
    // Each pad byte holds the pad count, e.g. three bytes of 0x03.
    BYTE pad = static_cast<BYTE>(out_len - n);
    std::memset(data + n, pad, pad);
  }
  if (!run_blocks(s, *k, true, data, out_len)) return fail(NTE_FAIL);
  if (final) k->chain = k->iv;
  *length = out_len;
  return TRUE;
}

// Decrypts in place, so the plaintext never exceeds the input. A final block call strips and
// checks PKCS#5 padding.
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  Key* k = lookup(s.keys, key);
  if (!k) return fail(NTE_BAD_KEY);
  if (hash != 0) return fail(NTE_BAD_HASH);
  if (!length || !data) return fail(ERROR_INVALID_PARAMETER);
  if (flags) return fail(NTE_BAD_FLAGS);
  DWORD n = *length;
  if (k->pair) {
    if (!final || n != modulus_bytes(k->pair)) return fail(NTE_BAD_DATA);
    std::vector<BYTE> big(data, data + n), out;
    // Turns the little-endian ciphertext that CryptEncrypt produced back into OpenSSL's order.
    std::reverse(big.begin(), big.end());
    if (!rsa_crypt(s, k->pair, false, big.data(), big.size(), out)) return fail(NTE_BAD_DATA);
    std::memcpy(data, out.data(), out.size());
    *length = static_cast<DWORD>(out.size());
    return TRUE;
  }
  size_t bs = block_size(k->alg);
  // Every block call needs whole blocks, final or not.
  if (n % bs) return fail(NTE_BAD_DATA);
  if (!run_blocks(s, *k, false, data, n)) return fail(NTE_FAIL);
  if (final) {
    // The chain is reset before the padding checks, so a failed check still leaves the key ready
    // for a new message.
    k->chain = k->iv;
    if (n == 0) return fail(NTE_BAD_DATA);
    // The last byte gives the pad count. It must lie between 1 and bs, and every pad byte must
    // equal it; 8 bytes ending in 04 04 04 04 leave 4.
    BYTE pad = data[n - 1];
    if (pad == 0 || pad > bs) return fail(NTE_BAD_DATA);
    for (DWORD i = n - pad; i < n; ++i)
      if (data[i] != pad) return fail(NTE_BAD_DATA);
    n -= pad;
  }
  *length = n;
  return TRUE;
}

// Removes only this handle's reference; a pair lives on while its container or other key handles
// hold it.
BOOL CryptDestroyKey(HCRYPTKEY key) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.keys.erase(key) == 0) return fail(NTE_BAD_KEY);
  return TRUE;
}

}  // extern "C"

namespace morva::platform {

// Removing the type before re-adding it keeps at most one entry per type, so refused=false simply
// clears it.
void crypt_refuse_provider_type(DWORD type, bool refused) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::erase(s.refused_types, type);
  if (refused) s.refused_types.push_back(type);
}

// Publishes the Crypt functions above under advapi32.dll, together with the registry functions
// that module also exports.
void crypt_register_module() {
  register_builtin_module(u"advapi32.dll", {
                                               {"CryptAcquireContextA", morva_proc(&CryptAcquireContextA)},
                                               {"CryptCreateHash", morva_proc(&CryptCreateHash)},
                                               {"CryptHashData", morva_proc(&CryptHashData)},
                                               {"CryptGetHashParam", morva_proc(&CryptGetHashParam)},
                                               {"CryptDeriveKey", morva_proc(&CryptDeriveKey)},
                                               {"CryptGetUserKey", morva_proc(&CryptGetUserKey)},
                                               {"CryptGenKey", morva_proc(&CryptGenKey)},
                                               {"CryptEncrypt", morva_proc(&CryptEncrypt)},
                                               {"CryptImportKey", morva_proc(&CryptImportKey)},
                                               {"CryptSetKeyParam", morva_proc(&CryptSetKeyParam)},
                                               {"CryptGetKeyParam", morva_proc(&CryptGetKeyParam)},
                                               {"CryptDecrypt", morva_proc(&CryptDecrypt)},
                                               {"CryptGenRandom", morva_proc(&CryptGenRandom)},
                                               {"CryptDestroyKey", morva_proc(&CryptDestroyKey)},
                                               {"CryptDestroyHash", morva_proc(&CryptDestroyHash)},
                                               {"CryptReleaseContext", morva_proc(&CryptReleaseContext)},
                                               {"RegCloseKey", morva_proc(&RegCloseKey)},
                                               {"RegOpenKeyExA", morva_proc(&RegOpenKeyExA)},
                                               {"RegQueryValueExA", morva_proc(&RegQueryValueExA)},
                                               {"RegCreateKeyA", morva_proc(&RegCreateKeyA)},
                                               {"RegCreateKeyExA", morva_proc(&RegCreateKeyExA)},
                                               {"RegDeleteKeyA", morva_proc(&RegDeleteKeyA)},
                                               {"RegQueryInfoKeyA", morva_proc(&RegQueryInfoKeyA)},
                                               {"RegSetValueExA", morva_proc(&RegSetValueExA)},
                                           });
}

}  // namespace morva::platform

namespace {
// ADVAPI32 is a system module: always there, as KERNEL32 is.
const bool g_advapi32 = (morva::platform::crypt_register_module(), true);
}  // namespace
