/*
 * Carries a connection from its opening handshake to its last frame, whatever the stream type.
 * open_connection records the handshake and takes the next queued answer; only when it returns
 * true does read_frames publish the stream as `current`, which on_stream needs to reach it, and
 * record text until a read fails. Both hold the stream by shared_ptr and signal `changed` after
 * each change to the records.
 */
#pragma once

// What a fake service connection does, for both kinds; included by the unit of each kind only.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "support/fake_service_state.hpp"

namespace brivol::testing_support {

template <class Ws>
asio::awaitable<bool> FakeService::State::open_connection(std::shared_ptr<Ws> ws) {
    auto& state = *this;
    namespace websocket = boost::beast::websocket;
    auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);
    std::string raw;
    auto [ec, n] =  // g++ 12 rule 3
        co_await asio::async_read_until(ws->next_layer(), asio::dynamic_buffer(raw), "\r\n\r\n",
                                        as_tuple);
    if (ec)
        co_return false;
    auto answer = FakeService::Answer::Accept;
    {
        std::lock_guard lock(state.mutex);
        // The read may go past the blank line, so only the first n bytes, which end with it, are
        // the handshake. It is recorded before the answer is chosen, so refused and silent
        // connections count too.
        state.handshakes.push_back(raw.substr(0, n));
        if (!state.answers.empty()) {
            answer = state.answers.front();
            state.answers.pop_front();
        }
    }
    state.changed.notify_all();
    if (answer == FakeService::Answer::Silent) {
        // Keeping the pointer keeps the socket open after this coroutine ends; the client sees
        // neither a reply nor an end.
        state.silent.push_back(ws);
        co_return false;
    }
    if (answer == FakeService::Answer::Refuse) {
        const std::string reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        co_await asio::async_write(ws->next_layer(), asio::buffer(reply), as_tuple);
        co_return false;
    }
    // The handshake has already been taken off the socket, so its bytes are handed to the accept,
    // which would otherwise wait for them.
    auto [accept_ec] = co_await ws->async_accept(asio::buffer(raw), as_tuple);  // g++ 12 rule 3
    if (accept_ec)
        co_return false;
    if (answer == FakeService::Answer::AcceptThenClose) {
        co_await ws->async_close(websocket::close_code::normal, as_tuple);
        co_return false;
    }
    co_return true;
}

template <class Ws>
asio::awaitable<void> FakeService::State::read_frames(std::shared_ptr<Ws> ws) {
    auto& state = *this;
    auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);
    {
        std::lock_guard lock(state.mutex);
        ++state.open;
        state.current_stream = ws.get();
        // g++ 12 rule 2
        state.current = [ws](Visit f) {
            // Spawned on the stream's own executor. The closure owns `ws`, so the stream outlives
            // `f` even if read_frames returns first.
            return asio::co_spawn(
                ws->get_executor(),
                [ws, f = std::move(f)]() -> asio::awaitable<void> {
                    FakeService::Stream stream{ws.get()};
                    co_await f(stream);
                },
                asio::use_awaitable);
        };
    }
    state.changed.notify_all();
    boost::beast::flat_buffer buffer;
    for (;;) {
        auto [read_ec, size] = co_await ws->async_read(buffer, as_tuple);  // g++ 12 rule 3
        if (read_ec)
            break;
        {
            std::lock_guard lock(state.mutex);
            // Binary messages are read and dropped, so they never show up in frames().
            if (ws->got_text())
                state.frames.push_back(boost::beast::buffers_to_string(buffer.data()));
        }
        state.changed.notify_all();
        // async_read appends to the buffer: without this, "ab" followed by "cd" would be recorded
        // as "ab" and "abcd".
        buffer.consume(size);
    }
    {
        std::lock_guard lock(state.mutex);
        --state.open;
        // A closed connection can finish after the client's next one opened: that one stays.
        if (state.current_stream == ws.get()) {
            state.current = nullptr;
            state.current_stream = nullptr;
        }
    }
    state.changed.notify_all();
}

template <class Ws>
asio::awaitable<void> FakeService::State::send(Ws& ws, Sending what, std::string bytes) {
    switch (what) {
        case Sending::Text:
        case Sending::Binary:
            // Sets the kind of the message written next, so it has to come before the write.
            ws.text(what == Sending::Text);
            co_await ws.async_write(asio::buffer(bytes), asio::use_awaitable);
            break;
        case Sending::Ping:
            co_await ws.async_ping({}, asio::use_awaitable);
            break;
        case Sending::Close:
            co_await ws.async_close(boost::beast::websocket::close_code::normal,
                                    asio::use_awaitable);
            break;
    }
}

}  // namespace brivol::testing_support
