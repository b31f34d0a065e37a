#pragma once

// The envelope: the unit the service accepts. UTF-8 text with '\n' line ends: one header
// line of compact JSON, then per item an item-header line and the payload. Every item header
// carries the payload's length in bytes, so payloads may hold anything, newlines included.

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry {

struct EnvelopeItem {
    nlohmann::json header;  // type, length, content_type, item_count
    std::string payload;
};

class Envelope {
public:
    explicit Envelope(nlohmann::json header = nlohmann::json::object());

    // Adds an item; `length` is set from the payload, `content_type` and `item_count` only
    // when given.
    void addItem(std::string_view type, std::string payload, std::string_view contentType = {},
                 std::optional<std::size_t> itemCount = std::nullopt);

    const nlohmann::json& header() const { return header_; }
    const std::vector<EnvelopeItem>& items() const { return items_; }

    std::string serialize() const;

    // Reads framed bytes back. Nothing when the framing is broken: a header that is not a
    // JSON object, a length that runs past the end, a payload not followed by '\n' or the end.
    static std::optional<Envelope> parse(std::string_view bytes);

private:
    nlohmann::json header_;
    std::vector<EnvelopeItem> items_;
};

// Compact JSON with invalid UTF-8 replaced, so a stray byte never stops a report.
std::string toCompactJson(const nlohmann::json& value);

// `time` in UTC as RFC 3339 with milliseconds: "2024-05-01T08:09:10.123Z".
std::string rfc3339(std::chrono::system_clock::time_point time);

// The stored envelope `bytes` as it is sent at `now`: its header line gains "sent_at" (a
// time that belongs to the sending only, so it is never written into a stored report);
// every byte after the header line stays as it was. Unchanged when the header line is not
// a JSON object.
std::string withSentAt(std::string_view bytes, std::chrono::system_clock::time_point now);

}  // namespace telemetry
