#include "Envelope.h"

#include <cstdio>

namespace telemetry {

std::string toCompactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string rfc3339(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date{day};
    const hh_mm_ss clock{milliseconds - day};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::string withSentAt(std::string_view bytes, std::chrono::system_clock::time_point now) {
    const auto end = bytes.find('\n');
    auto header = nlohmann::json::parse(bytes.substr(0, end), nullptr, false);
    if (!header.is_object()) {
        return std::string(bytes);
    }
    header["sent_at"] = rfc3339(now);
    std::string out = toCompactJson(header);
    if (end != std::string_view::npos) {
        out += bytes.substr(end);
    }
    return out;
}

Envelope::Envelope(nlohmann::json header) : header_(std::move(header)) {}

void Envelope::addItem(std::string_view type, std::string payload, std::string_view contentType,
                       std::optional<std::size_t> itemCount) {
    nlohmann::json itemHeader = nlohmann::json::object();
    itemHeader["type"] = std::string(type);
    if (itemCount) {
        itemHeader["item_count"] = *itemCount;
    }
    if (!contentType.empty()) {
        itemHeader["content_type"] = std::string(contentType);
    }
    itemHeader["length"] = payload.size();
    items_.push_back({std::move(itemHeader), std::move(payload)});
}

std::string Envelope::serialize() const {
    std::string out = toCompactJson(header_);
    for (const auto& item : items_) {
        out += '\n';
        out += toCompactJson(item.header);
        out += '\n';
        out += item.payload;
    }
    out += '\n';
    return out;
}

std::optional<Envelope> Envelope::parse(std::string_view bytes) {
    auto takeLine = [&bytes]() {
        const auto end = bytes.find('\n');
        const auto line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        return line;
    };

    auto header = nlohmann::json::parse(takeLine(), nullptr, false);
    if (!header.is_object()) {
        return std::nullopt;
    }
    Envelope envelope(std::move(header));
    while (!bytes.empty()) {
        auto itemHeader = nlohmann::json::parse(takeLine(), nullptr, false);
        if (!itemHeader.is_object() || !itemHeader.contains("type")) {
            return std::nullopt;
        }
        std::string payload;
        if (const auto length = itemHeader.find("length"); length != itemHeader.end()) {
            if (!length->is_number_unsigned() || length->get<std::size_t>() > bytes.size()) {
                return std::nullopt;
            }
            const auto size = length->get<std::size_t>();
            payload = std::string(bytes.substr(0, size));
            bytes = bytes.substr(size);
            if (!bytes.empty()) {
                if (bytes.front() != '\n') {
                    return std::nullopt;
                }
                bytes = bytes.substr(1);
            }
        } else {
            payload = std::string(takeLine());
        }
        envelope.items_.push_back({std::move(itemHeader), std::move(payload)});
    }
    return envelope;
}

}  // namespace telemetry
