#include "Envelope.h"

namespace telemetry {

std::string toCompactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
