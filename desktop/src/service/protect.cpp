/*
 * Encrypts stored logins with AES-256-GCM and keeps the key, as 64 hex digits, in the Secret
 * Service or a key file. Protected bytes are laid out as marker (12), nonce (12), ciphertext (as
 * long as the plain text) and tag (16). for_writing settles on one key and creates it if needed,
 * while for_reading gathers the keys of both places for the caller to try. Both hold the mutex,
 * because a failed lookup switches the Secret Service off for the rest of the object's life.
 */
#include "service/protect.hpp"

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/c_handle.hpp"
#include "platform/files.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// A marker no JSON text starts with.
constexpr std::string_view marker{"\0BRIVOL-GCM1", 12};
// 12 bytes is OpenSSL's default nonce length for GCM, so no call below has to set it.
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

// Static, so the pointer stays valid after the return. The entry with a null name ends the
// attribute list.
const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "com.brivol.app.ProtectionKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}
constexpr const char* key_purpose = "tiktok-session";

std::string to_hex(const ProtectionKey& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : key) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The text is trimmed before the length test; then exactly 64 hex digits are required, and one bad
// digit refuses the whole key. The digits '3' and 'f' give 3 << 4 | 15 = 0x3f.
std::optional<ProtectionKey> from_hex(std::string_view text) {
    text = trim_unicode(text);
    if (text.size() != 64)
        return std::nullopt;
    ProtectionKey key{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = hex_digit_value(text[i * 2]);
        const int low = hex_digit_value(text[i * 2 + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return key;
}

std::optional<ProtectionKey> random_key() {
    ProtectionKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return std::nullopt;
    return key;
}

}  // namespace

ProtectionKeys::ProtectionKeys(std::filesystem::path key_file, bool use_secret_service)
    : key_file_(std::move(key_file)), use_secret_service_(use_secret_service) {}

// Called with the mutex held, as it may clear use_secret_service_. None sends the caller on to the
// key file.
std::optional<ProtectionKey> ProtectionKeys::from_secret_service(bool create) {
    if (!use_secret_service_)
        return std::nullopt;
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", key_purpose, nullptr);
    if (error) {
        // No Secret Service answers: the key file is used from now on.
        g_error_free(error);
        use_secret_service_ = false;
        return std::nullopt;
    }
    if (found) {
        auto key = from_hex(found);
        secret_password_free(found);
        // A stored text that is not a key ends a read with none, but lets a write go on and
        // replace it.
        if (key || !create)
            return key;
    }
    if (!create)
        return std::nullopt;
    auto key = random_key();
    if (!key)
        return std::nullopt;
    const std::string hex = to_hex(*key);
    const gboolean stored = secret_password_store_sync(
        key_schema(), SECRET_COLLECTION_DEFAULT, "Brivol: protection de la session TikTok",
        hex.c_str(), nullptr, &error, "purpose", key_purpose, nullptr);
    if (error)
        g_error_free(error);
    // A key that could not be stored is not handed out: what it encrypts could not be opened once
    // the program ends.
    return stored ? key : std::nullopt;
}

std::optional<ProtectionKey> ProtectionKeys::from_file() const {
    auto text = read_file(key_file_, 4096);
    if (!text)
        return std::nullopt;
    return from_hex(*text);
}

Result<ProtectionKey> ProtectionKeys::create_file() const {
    auto key = random_key();
    if (!key)
        return Error{"no random bytes"};
    std::error_code ec;
    // The error is not looked at here: if the folder is still missing, the write below fails and
    // reports it.
    std::filesystem::create_directories(key_file_.parent_path(), ec);
    if (auto written = write_file_atomic(key_file_, to_hex(*key), 0600); !written)
        return written.error();
    return *key;
}

Result<ProtectionKey> ProtectionKeys::for_writing() {
    std::lock_guard lock(mutex_);
    // An existing key is preferred to a new one at both places, so that files protected earlier
    // can still be opened.
    if (auto key = from_secret_service(true))
        return *key;
    if (auto key = from_file()) {
        (void)restrict_mode(key_file_, 0600);
        return *key;
    }
    return create_file();
}

std::vector<ProtectionKey> ProtectionKeys::for_reading() {
    std::lock_guard lock(mutex_);
    std::vector<ProtectionKey> keys;
    // Reading creates nothing, since a new key would open no existing file. Both places are asked
    // because a file may date from a time when the other one held the key.
    if (auto key = from_secret_service(false))
        keys.push_back(*key);
    if (auto key = from_file())
        keys.push_back(*key);
    return keys;
}

bool is_protected(std::string_view bytes) {
    return bytes.starts_with(marker);
}

std::string protect(std::string_view plain, const ProtectionKey& key) {
    std::array<unsigned char, nonce_size> nonce{};
    CHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
    std::string out(marker);
    // Sized once, before the pointers below are taken, because a later resize could move the
    // buffer. 100 plain bytes give 12 + 12 + 100 + 16 = 140.
    out.resize(marker.size() + nonce_size + plain.size() + tag_size);
    auto* iv = reinterpret_cast<unsigned char*>(out.data() + marker.size());
    auto* body = iv + nonce_size;
    int length = 0;
    // GCM adds no padding: the update writes plain.size() bytes and the final call none. The tag
    // exists only after the final call, so it is fetched last.
    if (!ctx || RAND_bytes(nonce.data(), nonce_size) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), body, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), body + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, body + plain.size()) != 1)
        throw std::runtime_error("AES-256-GCM is available");
    // The nonce travels in the clear, as unprotect needs the same one to decrypt.
    std::copy(nonce.begin(), nonce.end(), iv);
    return out;
}

std::optional<std::string> unprotect(std::string_view bytes, const ProtectionKey& key) {
    // The shortest valid form is 40 bytes, an empty text. Anything less would make the unsigned
    // subtraction for `size` wrap around.
    if (!is_protected(bytes) || bytes.size() < marker.size() + nonce_size + tag_size)
        return std::nullopt;
    const auto* iv = reinterpret_cast<const unsigned char*>(bytes.data() + marker.size());
    const auto* body = iv + nonce_size;
    const std::size_t size = bytes.size() - marker.size() - nonce_size - tag_size;
    std::array<unsigned char, tag_size> tag{};
    // Copied because the control call that sets the tag takes a pointer to non-const bytes.
    std::copy(body + size, body + size + tag_size, tag.begin());
    CHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
    std::string plain(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    // The final call is the one that checks the tag, so the tag is set before it and `plain` is
    // returned only after it succeeds. A wrong key and altered bytes both end here with none.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, body, static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &length) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace brivol
