/*
 * Runs page calls and sends events back to the pages. A call enters through handle_call or
 * handle_page_message, passes admit, which checks permission and finds the row, and ends in the
 * row's run function. Events go the other way: emit and emit_state queue them under events_mutex_,
 * and flush_events swaps the batch out on the main loop, builds the state payloads and delivers.
 * An emission that finds the queue empty posts that delivery. After a burst, trim_when_calm gives
 * memory back in repeated passes.
 */
#include "shell/core.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "permissions.hpp"
#include "platform/memory.hpp"
#include "text.hpp"

namespace brivol {

void require_main_thread(bool on_main, const char* method) {
    if (on_main)
        return;
    std::fprintf(stderr, "brivol: WindowHost::%s called off the main thread\n", method);
    std::fflush(stderr);
    std::abort();
}

Error no_window(std::string_view label) {
    return Error{"window not found: " + std::string(label)};
}

// Accepts an https address whose host equals a listed name or is a subdomain of one. With
// `example.org` listed, `login.example.org` passes, while `badexample.org` fails because the
// character before the suffix is not a dot. The host is lowercased here but the list is not, so
// entries must be lowercase to match.
bool sign_in_allows(std::string_view uri, const std::vector<std::string>& hosts) {
    constexpr std::string_view https = "https://";
    if (uri.size() <= https.size() ||
        !equals_ignoring_ascii_case(uri.substr(0, https.size()), https))
        return false;
    auto authority = uri.substr(https.size());
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // User information is how an address disguises its host; no list names an IPv6 literal.
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        authority.front() == '[')
        return false;
    const auto host = to_ascii_lower(authority.substr(0, authority.find(':')));
    for (const auto& allowed : hosts) {
        // Without this skip an empty entry would match a host that ends in a dot.
        if (allowed.empty())
            continue;
        if (host == allowed || (host.size() > allowed.size() && host.ends_with(allowed) &&
                                host[host.size() - allowed.size() - 1] == '.'))
            return true;
    }
    return false;
}

Shell::Shell(AppContext context, std::unique_ptr<WindowHost> host,
             std::optional<std::filesystem::path> data_home)
    : context_(std::move(context)),
      data_home_(std::move(data_home)),
      runtime_(std::make_unique<Runtime>()),
      host_(std::move(host)) {
    host_->core_ = this;
}

Shell::~Shell() {
    runtime_->stop();
}

Result<void> Shell::start_app() {
    if (auto created = host_->create_window(context_.config.main_window); !created)
        return Error{"Failed to setup app: " + created.error().message};
    if (setup_) {
        if (auto done = setup_(*this); !done)
            return Error{"Failed to setup app: error encountered during setup hook: " +
                         done.error().message};
    }
    return {};
}

void Shell::start_app_or_exit() {
    if (auto started = start_app(); !started) {
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
        std::fflush(stderr);
        std::quick_exit(101);  // threads still run: no destructors, but the exit handlers run
    }
}

// Permission is judged before existence, so a caller without it gets the ACL text even for an
// unknown name. A nullptr means the reply has already been answered; the caller must just return.
const CommandEntry* Shell::admit(const std::string& window, const std::string& origin,
                                 const std::string& name, Reply& reply, bool lookup) const {
    const CommandEntry* entry = lookup ? find_command(commands_, name) : nullptr;
    // A name in no row is judged by its form, so that refused and unknown calls keep their texts.
    const bool shell_command =
        entry ? entry->owner == CommandOwner::Shell : name.starts_with("plugin:");
    const bool own_page = origin == context_.config.app_origin;
    if (!acl_allows(window, own_page, name, shell_command)) {
        reply.fail("Command " + name + " not allowed by ACL");
        return nullptr;
    }
    if (!entry)
        reply.fail("Command " + name + " not found");
    return entry;
}

void Shell::handle_call(CommandCall call) {
    if (const CommandEntry* entry = admit(call.window, call.origin, call.name, call.reply, true))
        entry->run(*this, call);
}

namespace {

// The fewest bytes that Base64 text of `length` characters decodes to (padding unseen).
std::uint64_t least_decoded_size(std::size_t length) {
    // Eight characters make two groups: 6 bytes at most, 4 with two padding signs, so 4 is
    // returned. Being a lower bound, it refuses nothing that would fit.
    const std::uint64_t groups = length / 4;
    return groups == 0 ? 0 : groups * 3 - 2;
}

// The bytes that Base64 text decodes to, or nothing when its length rules Base64 out.
std::optional<std::uint64_t> decoded_size(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    return text.size() / 4 * 3 - text.ends_with('=') - text.ends_with("==");
}

}  // namespace

void Shell::handle_page_message(std::string window, std::string origin, std::string name,
                                Reply reply, PageMessage& message) {
    // No row is that long: the name is never looked up, and its echo stays short.
    const bool whole = name.size() <= max_command_name;
    // The shortened echo could equal a real row's name, so `whole` also keeps admit from looking
    // it up; such a call ends there with one of the two refusals.
    if (!whole)
        name = echoed_command_name(name);
    if (name.find('\0') != std::string::npos) {
        reply.fail("Command " + name + " not found");  // no row holds a NUL: never cut short
        return;
    }
    const CommandEntry* entry = admit(window, origin, name, reply, whole);
    if (!entry)
        return;
    const std::string too_large = "Command " + name + " refused: message larger than 16 MiB";
    const std::string_view body_too_large =
        entry->body.refusal.empty() ? std::string_view(too_large) : entry->body.refusal;
    const auto invalid = [&] { reply.fail(invalid_args_object(command_label(name)).message); };
    // Lengths first: nothing too large is copied out of the page.
    const auto body_length = message.length(PagePart::Body);
    const PagePart json_part = body_length ? PagePart::Headers : PagePart::Args;
    if (message.length(json_part).value_or(0) > max_page_message) {
        reply.fail(too_large);
        return;
    }
    if (body_length && least_decoded_size(*body_length) > entry->body.max) {
        reply.fail(body_too_large);
        return;
    }
    const auto json_text = message.text(json_part);
    if (json_text && json_text->size() > max_page_message) {
        reply.fail(too_large);
        return;
    }
    // A call with neither body nor arguments keeps this empty object, so it runs like one with no
    // arguments given.
    std::variant<json::BufferedValue, RawBody> payload = json::BufferedValue(json::Object{});
    if (body_length) {
        const auto text = message.text(PagePart::Body).value_or(std::string_view());
        const auto size = decoded_size(text);
        // The earlier check used the lower bound; this one is exact. Eight unpadded characters
        // pass a limit of 5 there (4 bytes) and are refused here (6 bytes).
        if (size && *size > entry->body.max) {
            reply.fail(body_too_large);
            return;
        }
        // Decoded once, into the buffer that the command receives.
        auto bytes = size ? base64_decode(text) : std::nullopt;
        if (!bytes) {
            invalid();
            return;
        }
        RawBody body{std::move(*bytes), {}};
        if (auto headers = json::parse(json_text.value_or(std::string_view()));
            headers && headers->kind() == json::Kind::Object) {
            for (const auto& [key, header] : headers->as_object())
                if (header.kind() == json::Kind::String)
                    body.headers.emplace_back(key, header.as_string());
        }
        payload = std::move(body);
    } else if (json_text) {
        auto args = json::parse(*json_text);
        if (!args || args->kind() != json::Kind::Object) {
            invalid();
            return;
        }
        payload = std::move(*args);
    }
    // `name` is moved away here and `invalid` refers to it, so refusals have to come before this
    // line.
    CommandCall call{std::move(window), std::move(origin), std::move(name), std::move(payload),
                     std::move(reply)};
    entry->run(*this, call);
}

Result<std::filesystem::path> Shell::app_data_dir() const {
    if (data_home_)
        return {boost::system::in_place_value, *data_home_ / context_.config.identifier};
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks: with the value `data`
    // and HOME `/home/u`, the base is `/home/u/.local/share`.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return Error{"unknown path"};
    }
    return {boost::system::in_place_value, base / context_.config.identifier};
}

void Shell::emit(std::string event, std::string payload) {
    std::list<PendingEvent> node;
    node.push_back({std::move(event), std::move(payload), {}});
    enqueue(std::move(node));
}

void Shell::emit_state(std::string event, StateBuilder build) {
    {
        // A snapshot of that name waits already: the newer one takes its place with no new
        // node, as enqueue would.
        std::lock_guard lock(events_mutex_);
        if (const auto same = pending_state(event); same != pending_states_.end()) {
            // After the swap `build` holds the older builder, which is destroyed after the lock is
            // released. Nothing is posted, since a non-empty queue already has a delivery coming.
            std::swap((*same)->build, build);
            pending_.splice(pending_.end(), pending_, *same);
            return;
        }
    }
    // The lock was released in between, so another thread may have queued the same name; enqueue
    // searches again.
    std::list<PendingEvent> node;
    node.push_back({std::move(event), {}, std::move(build)});
    enqueue(std::move(node));
}

void Shell::enqueue(std::list<PendingEvent> node) {
    bool first = false;
    std::chrono::steady_clock::duration wait{};
    {
        std::lock_guard lock(events_mutex_);
        first = pending_.empty();
        if (first)
            wait = last_delivery_ + delivery_pace - std::chrono::steady_clock::now();
        auto& added = node.front();
        auto same = added.build ? pending_state(added.event) : pending_states_.end();
        if (same != pending_states_.end()) {
            // The newer snapshot takes the place of its latest emission, behind what was
            // emitted before it; the older one leaves with `node`.
            std::swap((*same)->build, added.build);
            pending_.splice(pending_.end(), pending_, *same);
        } else {
            // Taken before the splice, which empties `node`; list iterators survive a splice, so
            // it then points into `pending_`.
            const auto it = node.begin();
            pending_.splice(pending_.end(), node);
            if (it->build)
                pending_states_.push_back(it);
        }
    }
    if (!first)
        return;
    // With the last delivery 5 ms ago the wait is 16 - 5 = 11 ms. Rounding up keeps the timer from
    // firing inside the pace.
    if (wait <= wait.zero()) {
        host_->post_main([this] { flush_events(); });
    } else {
        host_->post_main_after(std::chrono::ceil<std::chrono::milliseconds>(wait),
                               [this] { flush_events(); });
    }
}

std::vector<std::list<Shell::PendingEvent>::iterator>::iterator Shell::pending_state(
    std::string_view event) {
    return std::find_if(pending_states_.begin(), pending_states_.end(),
                        [&](auto it) { return it->event == event; });
}

void Shell::flush_events() {
    std::list<PendingEvent> batch;
    {
        std::lock_guard lock(events_mutex_);
        if (pending_.empty())
            return;  // already flushed
        batch.swap(pending_);
        // The swap left these iterators pointing into `batch`; kept, they would lead a later
        // snapshot into a list that is being delivered and then destroyed.
        pending_states_.clear();
        last_delivery_ = std::chrono::steady_clock::now();
    }
    std::vector<EmittedEvent> events;
    events.reserve(batch.size());
    std::vector<std::size_t> states;  // the state events among `events`
    // Builders run without events_mutex_, so one may emit without deadlock. A name has at most one
    // state event per batch, so its slot's buffer is not needed twice here.
    for (auto& pending : batch) {
        if (!pending.build) {
            events.push_back({std::move(pending.event), std::move(pending.payload)});
            continue;
        }
        auto& slot = states_[pending.event];
        const auto now = std::chrono::steady_clock::now();
        if (now < slot.not_before) {
            // The first snapshot held posts the timer; later ones just replace it in the slot. The
            // timer takes its own copy of the name, as `pending` goes with the batch.
            if (!slot.held)
                host_->post_main_after(
                    std::chrono::ceil<std::chrono::milliseconds>(slot.not_before - now),
                    [this, event = pending.event] { release_held(event); });
            slot.held = std::move(pending.build);
            continue;
        }
        std::string payload = std::move(slot.payload);
        payload.clear();
        if (pending.build(payload)) {
            // From the end of the build: a large one takes a while itself.
            slot.not_before =
                std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(payload.size()) /
                                                  state_bytes_per_second));
            states.push_back(events.size());
            events.push_back({std::move(pending.event), std::move(payload)});
        } else {
            slot.payload = std::move(payload);
        }
    }
    if (!events.empty())
        host_->deliver(events);
    delivered_since_trim_ += events.size();
    // delivered_at_check_ doubles as the mark that a check is waiting, so one chain of checks runs
    // at a time.
    if (delivered_since_trim_ >= storm_events && !delivered_at_check_) {
        delivered_at_check_ = delivered_since_trim_;
        host_->post_main_after(calm_period, [this] { trim_when_calm(); });
    }
    // Done after deliver, which needs the payloads. With 1 MiB of capacity, a 200 KiB payload
    // gives the buffer up, being under 256 KiB; a 300 KiB one keeps it.
    for (const std::size_t i : states) {
        std::string& payload = events[i].payload;
        // Room kept for the next one, unless this one needed far less.
        if (payload.capacity() > kept_payload_room && payload.size() < payload.capacity() / 4)
            std::string().swap(payload);  // assigning an empty one would keep the room
        states_[events[i].event].payload = std::move(payload);
    }
}

void Shell::release_held(const std::string& event) {
    auto& slot = states_[event];
    // The exchange empties the slot before the event is queued, so a snapshot that has to wait
    // again posts a new timer.
    if (slot.held)
        emit_state(event, std::exchange(slot.held, StateBuilder()));
}

void Shell::trim_when_calm(int left) {
    // With 12,000 at the last check, 12,150 now means 150 new events: not calm, and the countdown
    // starts over at late_trims. At 12,040 the trim goes ahead. delivered_at_check_ must be set on
    // entry, which each path that schedules this sees to.
    if (delivered_since_trim_ - *delivered_at_check_ >= calm_events) {
        delivered_at_check_ = delivered_since_trim_;
        host_->post_main_after(calm_period, [this] { trim_when_calm(); });
        return;
    }
    runtime_->forget_ended_waits();
    // A storm's largest state was kept as room for the next; once calm, it goes too.
    for (auto& [event, slot] : states_)
        if (slot.payload.capacity() > kept_payload_room)
            std::string().swap(slot.payload);
    if (left == late_trims) {
        release_thread_cache();  // so that the copies take none of the storm's scattered blocks
        for (const auto& work : calm_work_) work();
    }
    runtime_->release_thread_caches();  // their blocks go back by the next trim
    release_free_memory();
    // The first trim and 30 repeats make 31 passes if no burst returns; each sets a fresh base, so
    // calm is judged period by period.
    if (left > 0) {
        delivered_at_check_ = delivered_since_trim_;
        host_->post_main_after(calm_period, [this, left] { trim_when_calm(left - 1); });
        return;
    }
    // Clearing the mark lets flush_events schedule checks again, after another storm_events
    // deliveries. The count is zeroed nowhere else, so the subtraction above cannot go negative.
    delivered_at_check_.reset();
    delivered_since_trim_ = 0;
}

EmitEvent emitter(Shell& shell) {
    // Captures a bare pointer: the shell must outlive each copy of the function.
    return [shell = &shell](std::string event, std::string payload) {
        shell->emit(std::move(event), std::move(payload));
    };
}

EmitState state_emitter(Shell& shell) {
    return [shell = &shell](std::string event, StateBuilder build) {
        shell->emit_state(std::move(event), std::move(build));
    };
}

}  // namespace brivol
