#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "model/tiktok.hpp"
#include "result.hpp"
#include "service/protect.hpp"
#include "shell/command.hpp"
#include "shell/events.hpp"

namespace brivol {

// The stored TikTok session and the service account it belongs to (record "account"). Any
// thread; the two mutexes are never held together, the owner key's first when both are needed.
class TikTokAccount {
public:
    static constexpr std::string_view record_key = "account";  // its key in commands' errors
    TikTokAccount(std::filesystem::path path, std::optional<Stored> stored,
                  std::shared_ptr<ProtectionKeys> keys);

    const std::filesystem::path& path() const { return path_; }
    ProtectionKeys& keys() const { return *keys_; }

    std::optional<Stored> stored() const;
    void set_stored(std::optional<Stored> stored);
    std::optional<std::string> owner_key() const;
    void set_owner_key(std::optional<std::string> key);

private:
    const std::filesystem::path path_;
    std::shared_ptr<ProtectionKeys> keys_;
    mutable std::mutex stored_mutex_;
    std::optional<Stored> stored_;
    mutable std::mutex owner_mutex_;
    std::optional<std::string> owner_key_;
};

// The file's name in the application-data folder.
inline constexpr std::string_view tiktok_session_file = "tiktok-session.json";

// Reads `folder`/"tiktok-session.json" (protected or plain); never fails: an unreadable or
// invalid file gives no stored session. Blocks on the key store.
TikTokAccount load_tiktok_account(const std::filesystem::path& folder,
                                  std::shared_ptr<ProtectionKeys> keys);
// The stored record of a file's bytes, or none.
std::optional<Stored> read_stored(std::string_view bytes, ProtectionKeys& keys);

// A copy of the stored record when it belongs to the current owner key.
std::optional<Stored> read_tiktok_link(const TikTokAccount& account);
TikTokLink tiktok_link_of(const std::optional<Stored>& stored);
// Deletes the file and forgets the record; the error is the system's text when the file
// exists and could not be deleted (the record is forgotten all the same).
Result<void> forget_tiktok_session(TikTokAccount& account);
// Writes the record protected, atomically and owner-only, creating the folder; the error is
// the system's text. Memory is not touched.
Result<void> save_tiktok_session(const TikTokAccount& account, const Stored& stored);

// The owner key of a service e-mail address: trimmed, lower-cased; none when empty.
std::optional<std::string> owner_key_of(const std::optional<std::string>& email);

// The service's signed-in account as welcome and logged_out tell it: the owner key follows
// `email`, a session stored for another owner is forgotten, and "tiktok-link" is emitted when
// the link changed. Any thread.
void follow_service_owner(TikTokAccount& account, const std::optional<std::string>& email,
                          const EmitEvent& emit);
// The service deleted its account: the stored session is forgotten and "tiktok-link" emitted,
// changed or not. Any thread.
void forget_deleted_account(TikTokAccount& account, const EmitEvent& emit);

// Commands on the record "account"; main thread.
Result<TikTokLink> tiktok_link(Invocation& invocation, std::shared_ptr<TikTokAccount> account);
Result<TikTokLink> tiktok_unlink(Invocation& invocation, std::shared_ptr<TikTokAccount> account);

}  // namespace brivol
