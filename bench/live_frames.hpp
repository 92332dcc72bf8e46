#pragma once

// The frames the live service sends during a live, for the benchmarks that read or route them.

#include <string>
#include <vector>

#include "json/record.hpp"
#include "model/server_message.hpp"

namespace brivol::bench {

// The trigger of a streamer's i-th action, of the usual kinds in turn: a gift by its id
// (7000 + i), a comment command ("!son" and i), a follow, a share, a coin goal.
inline Trigger usual_trigger(int i) {
    Trigger t;
    switch (i % 5) {
        case 0:
            t.kind = TriggerKind::Gift;
            t.gift = GiftMatch::Specific;
            t.gift_ids = {7000 + i};
            break;
        case 1:
            t.kind = TriggerKind::Comment;
            t.comment = TextMatch::StartsWith;
            t.text = "!son" + std::to_string(i);
            break;
        case 2:
            t.kind = TriggerKind::Follow;
            break;
        case 3:
            t.kind = TriggerKind::Share;
            break;
        default:
            t.kind = TriggerKind::CoinGoalReached;
    }
    return t;
}

// The frames of a live: gifts, comments and likes as triggers, each with its feed entry.
inline std::vector<std::string> live_frames() {
    std::vector<std::string> out;
    for (int i = 0; i < 60; ++i) {
        TriggerUser user;
        user.nickname = "Spectateur " + std::to_string(i);
        user.handle = "viewer" + std::to_string(i);
        user.user_id = 5000 + static_cast<std::uint64_t>(i);
        user.avatar = "https://p16.example.com/" + std::to_string(i) + ".jpeg";
        LiveTrigger trigger;
        LiveEvent event;
        event.method = "WebcastGiftMessage";
        event.user = user.nickname;
        event.received_at_ms = 1765000000000 + static_cast<std::uint64_t>(i) * 250;
        switch (i % 3) {
            case 0: {
                GiftTrigger gift;
                gift.user = user;
                gift.gift_id = 5655;
                gift.name = "Rose";
                gift.diamonds = 1;
                gift.new_gifts = 1;
                gift.combo_total = static_cast<std::uint32_t>(i);
                gift.streakable = true;
                trigger.value = LiveTrigger::Gift{gift};
                event.category = EventCategory::Gift;
                event.summary = "a envoyé Rose ×1";
                event.amount = 1;
                break;
            }
            case 1:
                trigger.value = LiveTrigger::Comment{user, "Trop bien ce live ! 🔥"};
                event.category = EventCategory::Chat;
                event.method = "WebcastChatMessage";
                event.summary = "Trop bien ce live ! 🔥";
                break;
            default:
                trigger.value = LiveTrigger::Likes{user, 15, 1200 + static_cast<std::int64_t>(i)};
                event.category = EventCategory::Like;
                event.method = "WebcastLikeMessage";
                event.summary = "a aimé ×15";
                event.amount = 15;
        }
        event.data = R"({"msgId":")" + std::to_string(i) + R"("})";
        out.push_back(json::to_json(ServerMessage{ServerMessage::Trigger{std::move(trigger)}}));
        out.push_back(json::to_json(ServerMessage{ServerMessage::Event{std::move(event)}}));
    }
    return out;
}

}  // namespace brivol::bench
