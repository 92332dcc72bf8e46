#include "service/account.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/files.hpp"
#include "text.hpp"

namespace brivol {
namespace {

// Far above any session file, far below what could tire the start-up.
constexpr std::size_t max_file_size = 1024 * 1024;

}  // namespace

TikTokAccount::TikTokAccount(std::filesystem::path path, std::optional<Stored> stored,
                             std::shared_ptr<ProtectionKeys> keys)
    : path_(std::move(path)), keys_(std::move(keys)), stored_(std::move(stored)) {}

std::optional<Stored> TikTokAccount::stored() const {
    std::lock_guard lock(stored_mutex_);
    return stored_;
}

void TikTokAccount::set_stored(std::optional<Stored> stored) {
    std::lock_guard lock(stored_mutex_);
    stored_ = std::move(stored);
}

std::optional<std::string> TikTokAccount::owner_key() const {
    std::lock_guard lock(owner_mutex_);
    return owner_key_;
}

void TikTokAccount::set_owner_key(std::optional<std::string> key) {
    std::lock_guard lock(owner_mutex_);
    owner_key_ = std::move(key);
}

std::optional<Stored> read_stored(std::string_view bytes, ProtectionKeys& keys) {
    std::optional<std::string> plain;
    if (is_protected(bytes)) {
        for (const auto& key : keys.for_reading()) {
            if ((plain = unprotect(bytes, key)))
                break;
        }
        if (!plain)
            return std::nullopt;
    } else {
        plain = std::string(bytes);
    }
    if (!is_utf8(*plain))
        return std::nullopt;
    auto stored = json::from_json<Stored>(*plain);
    if (!stored)
        return std::nullopt;
    return std::move(*stored);
}

TikTokAccount load_tiktok_account(const std::filesystem::path& folder,
                                  std::shared_ptr<ProtectionKeys> keys) {
    const auto path = folder / tiktok_session_file;
    std::optional<Stored> stored;
    if (auto bytes = read_file(path, max_file_size))
        stored = read_stored(*bytes, *keys);
    return TikTokAccount(path, std::move(stored), std::move(keys));
}

std::optional<Stored> read_tiktok_link(const TikTokAccount& account) {
    const auto key = account.owner_key();
    if (!key)
        return std::nullopt;
    auto stored = account.stored();
    if (!stored || stored->owner != key)
        return std::nullopt;
    return stored;
}

TikTokLink tiktok_link_of(const std::optional<Stored>& stored) {
    if (!stored)
        return {};
    return {true, stored->username};
}

Result<void> forget_tiktok_session(TikTokAccount& account) {
    std::error_code ec;
    std::filesystem::remove(account.path(), ec);
    account.set_stored(std::nullopt);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return Error{ec.message()};
    return {};
}

Result<void> save_tiktok_session(const TikTokAccount& account, const Stored& stored) {
    auto key = account.keys().for_writing();
    if (!key)
        return key.error();
    std::error_code ec;
    std::filesystem::create_directories(account.path().parent_path(), ec);
    return write_file_atomic(account.path(), protect(json::to_json(stored), *key), 0600);
}

std::optional<std::string> owner_key_of(const std::optional<std::string>& email) {
    if (!email)
        return std::nullopt;
    std::string key = to_unicode_lower(trim_unicode(*email));
    if (key.empty())
        return std::nullopt;
    return key;
}

void follow_service_owner(TikTokAccount& account, const std::optional<std::string>& email,
                          const EmitEvent& emit) {
    const TikTokLink before = tiktok_link_of(read_tiktok_link(account));
    auto key = owner_key_of(email);
    if (key) {
        auto stored = account.stored();
        if (stored && stored->owner != key)
            (void)forget_tiktok_session(account);
    }
    account.set_owner_key(std::move(key));
    const TikTokLink after = tiktok_link_of(read_tiktok_link(account));
    if (after != before)
        emit("tiktok-link", TikTokLink_to_json(after));
}

void forget_deleted_account(TikTokAccount& account, const EmitEvent& emit) {
    (void)forget_tiktok_session(account);
    emit("tiktok-link", TikTokLink_to_json(tiktok_link_of(read_tiktok_link(account))));
}

Result<TikTokLink> tiktok_link(Invocation&, std::shared_ptr<TikTokAccount> account) {
    return tiktok_link_of(read_tiktok_link(*account));
}

Result<TikTokLink> tiktok_unlink(Invocation&, std::shared_ptr<TikTokAccount> account) {
    if (auto forgotten = forget_tiktok_session(*account); !forgotten)
        return Error{"La session TikTok n'a pas pu être supprimée : " + forgotten.error().message};
    return tiktok_link_of(read_tiktok_link(*account));
}

}  // namespace brivol
