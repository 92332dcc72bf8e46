/*
 * Finds out when the chosen account goes live and asks the service to connect to it. run_watcher
 * loops over snapshots of the input cell: without a name or a link, or while the service reports a
 * live, it only waits for a change; otherwise it checks the room at each deadline or on request.
 * Checks run on the slow pool, and their verdict sets both the published state and the next
 * deadline. Inputs and check-now share one wake-up that does not tell its cause, so wait_for reads
 * their states again each time.
 */
#include "service/watcher.hpp"

#include <openssl/rand.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>

#include "async/pool.hpp"
#include "async/runtime.hpp"
#include "json/json.hpp"
#include "service/account.hpp"

// g++ 12 mistakes the coroutine frame's own operator delete for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace brivol {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::string_view accept_language = "fr-FR,fr;q=0.9,en;q=0.8";
constexpr std::int64_t not_found_code = 19881007;
constexpr std::string_view connect_failed =
    "Ton live a commencé mais la connexion a échoué. Nouvel essai dans un moment.";
constexpr std::string_view no_answer = "TikTok ne répond pas, nouvel essai dans un instant.";

// The value at `path` (object keys) under `value`, or nullptr.
const json::BufferedValue* at(const json::BufferedValue& value,
                              std::initializer_list<std::string_view> path) {
    const json::BufferedValue* v = &value;
    for (auto key : path) {
        if (v->kind() != json::Kind::Object)
            return nullptr;
        v = v->find(key);
        if (!v)
            return nullptr;
    }
    return v;
}

// A signed 64-bit integer, when the value is one.
std::optional<std::int64_t> as_i64(const json::BufferedValue* v) {
    if (!v)
        return std::nullopt;
    if (v->kind() == json::Kind::Signed)
        return v->as_i64();
    // An unsigned value above the signed maximum gives none instead of wrapping to a negative
    // number.
    if (v->kind() == json::Kind::Unsigned &&
        v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v->as_u64());
    return std::nullopt;
}

// A non-zero account id: an unsigned number, or decimal digits with an optional "+".
bool valid_id(const json::BufferedValue* v) {
    if (!v)
        return false;
    if (v->kind() == json::Kind::Unsigned)
        return v->as_u64() != 0;
    if (v->kind() != json::Kind::String)
        return false;
    std::string_view text = v->as_string();
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // A lone "+" ends here.
    if (text.empty())
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, which would wrap silently. At value 1844674407370955161 a
        // digit 5 still fits, giving exactly the 64-bit maximum, while a digit 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return value != 0;
}

// 0 to 5.1 s in steps of 20 ms, from one random byte.
Clock::duration jitter() {
    unsigned char r = 0;
    (void)RAND_bytes(&r, 1);
    return std::chrono::milliseconds(20 * r);
}

LiveWatch off() {
    return {LiveWatch::Off{}};
}
LiveWatch live() {
    return {LiveWatch::Live{}};
}
LiveWatch waiting(std::optional<std::uint64_t> checked_at, std::optional<std::string> error) {
    return {LiveWatch::Waiting{checked_at, std::move(error)}};
}

}  // namespace

// `wake` must be initialised first, since inputs and check_now are built on it. Sharing it lets
// one wait cover both.
WatcherHandle::WatcherHandle(asio::any_io_executor executor)
    : wake(std::make_shared<WakeSignal>(executor)),
      inputs(std::make_shared<WatchCell>(wake)),
      check_now(std::make_shared<CheckNow>(wake)),
      current(std::make_shared<LiveWatchState>()) {}

WatcherHandle::~WatcherHandle() {
    // The watcher task holds the cell as well, so the cell outlives this handle; closing it is
    // what makes run_watcher return.
    inputs->close();
}

std::string room_check_url(std::string_view base, std::string_view username) {
    // The name is encoded because a "&" or "#" in it would otherwise cut the parameter short.
    return std::string(base) +
           "/api-live/user/room/?aid=1988&sourceType=54&uniqueId=" + url_encode(username);
}

RoomCheck room_check_of(const Result<HttpResponse>& reply) {
    const RoomCheck failed{RoomCheck::Kind::Failed, false};
    if (!reply || (reply->status >= 400 && reply->status <= 599))
        return failed;
    auto body = json::parse(reply->body);
    if (!body)
        return failed;
    std::int64_t status_code = 0;
    std::string_view message;
    if (body->kind() == json::Kind::Object) {
        // A missing or non-integer code counts as 0, no error. A body that is not an object also
        // keeps 0, and fails below when data.user is not found.
        status_code = as_i64(body->find("statusCode")).value_or(0);
        if (const auto* m = body->find("message"); m && m->kind() == json::Kind::String)
            message = m->as_string();
    }
    // Comes before the general test: the not-found code is not zero either, and would otherwise be
    // taken for a failed check.
    if (message == "user_not_found" || status_code == not_found_code)
        return {RoomCheck::Kind::NotFound, false};
    if (status_code != 0)
        return failed;
    const auto* user = at(*body, {"data", "user"});
    if (!user || user->kind() != json::Kind::Object || !valid_id(user->find("id")))
        return failed;
    // The live room's status wins; the user's own is read only when that one is absent or not an
    // integer.
    auto room_status = as_i64(at(*body, {"data", "liveRoom", "status"}));
    if (!room_status)
        room_status = as_i64(user->find("status"));
    std::string_view room_id;
    if (const auto* id = user->find("roomId"); id && id->kind() == json::Kind::String)
        room_id = id->as_string();
    // An absent status compares unequal to 2. Status 2 with room id "0" is still not live.
    const bool is_live = room_status == 2 && !room_id.empty() && room_id != "0";
    return {RoomCheck::Kind::Answered, is_live};
}

RoomCheck check_room(const HttpClient& http, std::string_view base, std::string_view username) {
    HttpRequest request;
    request.headers = {{"User-Agent", std::string(desktop_browser_user_agent)},
                       {"Accept-Language", std::string(accept_language)}};
    request.default_accept = false;
    return room_check_of(http.get(room_check_url(base, username), request));
}

void emit_live_watch(LiveWatchState& state, const LiveWatch& value,
                     const std::function<void(std::string, std::string)>& emit) {
    // Held through the emit, so that events leave in the order in which the states were stored.
    std::lock_guard lock(state.mutex);
    if (state.value == value)
        return;
    state.value = value;
    emit("live-watch", LiveWatch_to_json(value));
}

std::chrono::seconds connect_backoff(std::uint32_t attempts) {
    // Attempts 1 to 4 wait 30, 60, 120 and 240 s, later ones 300 s. Zero is caught here too,
    // because attempts - 1 would wrap to a huge shift.
    if (attempts == 0 || attempts >= 5)
        return 300s;
    return 30s * (1u << (attempts - 1));
}

namespace {

// Why a wait of the watcher ended.
enum class Woke { Inputs, Closed, CheckNow, Deadline };

// Waits for a new value in the cell, check-now (when `check_now`) or `deadline`. The
// signals are states (a version, a flag), looked at before every wait, so a wake-up that a
// cancelled wait swallowed loses nothing.
asio::awaitable<Woke> wait_for(WatcherTask& task, std::uint64_t seen, bool check_now,
                               std::optional<Clock::time_point> deadline) {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        // The order of the tests is their precedence. Check-now is taken only once the inputs are
        // known to be unchanged, so a request that meets a change stays raised for a later wait.
        if (task.inputs->closed())
            co_return Woke::Closed;
        if (task.inputs->version() != seen)
            co_return Woke::Inputs;
        if (check_now && task.check_now->take())
            co_return Woke::CheckNow;
        if (deadline && Clock::now() >= *deadline)
            co_return Woke::Deadline;
        if (!deadline) {
            co_await task.wake->wait();
            continue;
        }
        // The deadline is a point in time, so wake-ups that change nothing do not lengthen the
        // wait. Whichever side ends first cancels the other, and the next turn finds out why.
        asio::steady_timer timer(executor, *deadline);
        co_await (timer.async_wait(asio::use_awaitable) || task.wake->wait());
    }
}

}  // namespace

asio::awaitable<void> run_watcher(WatcherTask task) {
    auto publish = [&](const LiveWatch& value) {
        emit_live_watch(*task.current, value, task.emit);
    };
    // Does not sleep: it reports the unscaled wait to the observer and returns the time at which
    // the scaled one ends.
    auto later = [&](std::string_view what, Clock::duration wait) {
        task.pace.note(what, wait);
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(task.pace.real(wait));
    };
    // Already due, so the first check runs as soon as there is a name and a link.
    Clock::time_point deadline = Clock::now();
    std::optional<std::uint64_t> checked_at_ms;
    std::uint32_t connect_attempts = 0;
    // Set once a connect request is sent. If a later pass still finds the service disconnected,
    // that request counts as failed.
    bool connect_pending = false;
    for (;;) {
        // Value and version are taken together, so a change made while this pass works ends its
        // next wait at once.
        const auto snapshot = task.inputs->snapshot();
        const WatchInputs& seen = snapshot.first;
        const std::uint64_t version = snapshot.second;
        if (!seen.username || !seen.service_connected) {
            publish(off());
            checked_at_ms.reset();
            // Makes a new name or a restored link be checked at once, not at an old deadline.
            deadline = Clock::now();
            // Check-now is not taken here; a request raised meanwhile waits until a check is
            // possible.
            if (co_await wait_for(task, version, false, std::nullopt) == Woke::Closed)
                co_return;
            continue;
        }
        const std::string username = *seen.username;
        // The request succeeded: the back-off starts again from 30 s, and the first check after
        // the live ends is immediate.
        if (std::holds_alternative<LiveStatus::Connected>(seen.live_status.value)) {
            connect_attempts = 0;
            connect_pending = false;
            deadline = Clock::now();
        }
        // Any state but Disconnected is shown as live and stops the checks. Unless Connected was
        // seen, connect_pending stays set, so falling back to Disconnected is reported as a
        // failure.
        if (!std::holds_alternative<LiveStatus::Disconnected>(seen.live_status.value)) {
            publish(live());
            if (co_await wait_for(task, version, false, std::nullopt) == Woke::Closed)
                co_return;
            continue;
        }
        if (connect_pending) {
            connect_pending = false;
            // A refusal replaces the deadline with one 300 s away. Otherwise the back-off chosen
            // when the request was sent still stands.
            if (seen.refusal) {
                publish(waiting(checked_at_ms, *seen.refusal));
                deadline = later("refusal", 300s);
            } else {
                publish(waiting(checked_at_ms, std::string(connect_failed)));
            }
        }
        const Woke woke = co_await wait_for(task, version, true, deadline);
        if (woke == Woke::Closed)
            co_return;
        // The inputs may have changed since the snapshot; starting over avoids checking an old
        // name.
        if (woke == Woke::Inputs || !task.inputs->holds(seen))
            continue;
        const RoomCheck check = co_await task.check(username);
        if (check.kind == RoomCheck::Kind::NotFound) {
            publish(
                waiting(checked_at_ms, "Le compte @" + username + " est introuvable sur TikTok."));
            // 30 to 35.1 s from now; the random part keeps many running programs from checking in
            // step.
            deadline = later("retry", 30s + jitter());
        } else if (check.kind == RoomCheck::Kind::Failed) {
            publish(waiting(checked_at_ms, std::string(no_answer)));
            deadline = later("retry", 30s + jitter());
        } else if (!check.is_live) {
            // Only an answer of "not live" moves this time; failed checks go on showing the
            // earlier one.
            checked_at_ms = task.wall_ms();
            publish(waiting(checked_at_ms, std::nullopt));
            deadline = later("poll", 20s + jitter());
        } else {
            ClientMessage::Connect connect;
            // Read again for each request, so an account linked or unlinked since the last one is
            // taken into account.
            if (auto stored = read_tiktok_link(*task.account))
                connect.session = stored->session;
            (void)task.outgoing.send(ClientMessage{std::move(connect)});
            publish(live());
            connect_pending = true;
            // Raised before it is used: the first request gives connect_backoff(1), 30 s.
            ++connect_attempts;
            deadline = later("connect back-off", connect_backoff(connect_attempts));
            // Leaves the service 10 s to react. A change ends the wait early and is judged at the
            // top of the loop; with none, connect_pending makes that pass publish the failure, and
            // the next check waits for the back-off deadline.
            if (co_await wait_for(task, version, false, later("after connect", 10s)) ==
                Woke::Closed)
                co_return;
        }
    }
}

namespace {

asio::awaitable<RoomCheck> check_on(ElasticPool* slow, std::shared_ptr<const HttpClient> http,
                                    std::string base, std::string username) {
    // The job gets plain pointers: http, base and username are by-value parameters, kept in this
    // coroutine's frame while it awaits the result.
    auto checking = on_slow_pool(*slow, job_stopped_text,
                                 [http = http.get(), base = &base, username = &username] {
                                     return check_room(*http, *base, *username);
                                 });
    auto checked = co_await std::move(checking);  // g++ 12 rule 1
    // A check that stopped on a fault failed, as one that got no answer.
    co_return checked ? *checked : RoomCheck{};
}

}  // namespace

std::function<asio::awaitable<RoomCheck>(std::string)> room_checker(ElasticPool& slow,
                                                                    std::string base) {
    auto http = std::make_shared<const HttpClient>(HttpClientSettings{"", 15s});
    // One HTTP client serves every check. The pool is held by address, so it must outlive the
    // returned function.
    return [slow = &slow, base = std::move(base), http](std::string username) {
        return check_on(slow, http, base, std::move(username));
    };
}

// On a strand: its waits on a timer or a wake-up (`||`) must not end on two threads at once.
void spawn_watcher(asio::any_io_executor executor, WatcherTask task) {
    asio::co_spawn(asio::make_strand(executor), run_watcher(std::move(task)),
                   log_failure("live watcher"));
}

Result<LiveWatch> live_watch(Invocation&, std::shared_ptr<WatcherHandle> watcher) {
    return watcher->current->get();
}

Result<void> live_check_now(Invocation&, std::shared_ptr<WatcherHandle> watcher) {
    // Only raises a flag and returns; the watcher takes it at its next wait that accepts
    // check-now.
    watcher->check_now->raise();
    return {};
}

}  // namespace brivol
