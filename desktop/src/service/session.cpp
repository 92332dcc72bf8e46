#include "service/session.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include <cstdio>

#include "service/account.hpp"
#include "service/address.hpp"

namespace brivol {
namespace {

using namespace asio::experimental::awaitable_operators;

void emit_link(TikTokAccount& account, const std::function<void(std::string, std::string)>& emit) {
    emit("tiktok-link", TikTokLink_to_json(tiktok_link_of(read_tiktok_link(account))));
}

// The owner key changes with the service account; a session stored for another owner goes.
void set_owner(TikTokAccount& account, const std::optional<std::string>& email,
               const std::function<void(std::string, std::string)>& emit) {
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

// The writing half: each queued request as one text frame, in order.
asio::awaitable<bool> send_loop(ServiceSocket& socket, OutgoingReceiver& queue) {
    for (;;) {
        auto message = co_await queue.receive();
        if (!message)
            co_return true;
        const std::string text = ClientMessage_to_json(*message);
        if (co_await socket.write_text(text))
            co_return false;
    }
}

// The reading half: text frames handled in arrival order; the rest ignored.
asio::awaitable<bool> read_loop(ServiceSocket& socket, const SessionRoutes& routes) {
    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, size] = co_await socket.read(buffer);
        if (ec)
            co_return false;
        if (socket.got_text())
            handle_service_frame(beast::buffers_to_string(buffer.data()), routes);
        buffer.consume(size);
    }
}

}  // namespace

void route_to_account(const ServerMessage& message, TikTokAccount* account,
                      const std::function<void(std::string, std::string)>& emit) {
    if (!account)
        return;
    if (std::holds_alternative<ServerMessage::AccountDeleted>(message.value)) {
        (void)forget_tiktok_session(*account);
        emit_link(*account, emit);
    } else if (const auto* welcome = std::get_if<ServerMessage::Welcome>(&message.value)) {
        set_owner(*account, welcome->value->email, emit);
    } else if (const auto* out = std::get_if<ServerMessage::LoggedOut>(&message.value)) {
        set_owner(*account, out->email, emit);
    }
}

void route_to_watch_inputs(const ServerMessage& message, WatchCell& inputs) {
    if (const auto* welcome = std::get_if<ServerMessage::Welcome>(&message.value)) {
        inputs.update([&](WatchInputs& v) { v.username = welcome->value->account.username; });
    } else if (std::holds_alternative<ServerMessage::LoggedOut>(message.value)) {
        inputs.update([](WatchInputs& v) {
            v.username.reset();
            v.live_status = LiveStatus{};
        });
    } else if (const auto* account = std::get_if<ServerMessage::Account>(&message.value)) {
        inputs.update([&](WatchInputs& v) { v.username = account->value.username; });
    } else if (const auto* status = std::get_if<ServerMessage::Status>(&message.value)) {
        inputs.update([&](WatchInputs& v) {
            v.live_status = status->value;
            if (std::holds_alternative<LiveStatus::Connected>(status->value.value))
                v.refusal.reset();
        });
    } else if (const auto* refused = std::get_if<ServerMessage::LiveRefused>(&message.value)) {
        inputs.update([&](WatchInputs& v) { v.refusal = refused->message; });
    }
}

void handle_service_frame(std::string_view text, const SessionRoutes& routes) {
    auto message = ServerMessage_from_json(text);
    if (!message) {
        const std::string line =
            "invalid message from the server: " + one_line(message.error().message) + "\n";
        std::fputs(line.c_str(), stderr);
        return;
    }
    routes.emit("server", std::string(text));
    if (routes.actions)
        routes.actions(*message);
    if (routes.speech)
        routes.speech(*message);
    if (routes.account) {
        auto account = routes.account();
        route_to_account(*message, account.get(), routes.emit);
    }
    if (routes.inputs)
        route_to_watch_inputs(*message, *routes.inputs);
}

asio::awaitable<bool> run_service_session(ServiceSocket socket, SessionRoutes routes,
                                          OutgoingReceiver& queue) {
    auto ended = co_await (send_loop(socket, queue) || read_loop(socket, routes));
    co_return ended.index() == 0 && std::get<0>(ended);
}

}  // namespace brivol
