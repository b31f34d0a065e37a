#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Commands.h"
#include "ProbeText.h"
#include "remote/RemoteConfig.h"
#include "remote/Response.h"

namespace probe {
namespace {

// Control characters escaped, so nothing from the network can drive the terminal; inside
// quotes, quotes and backslashes too.
std::string escaped(const std::string& text, bool inQuotes) {
    std::string out;
    for (const unsigned char c : text) {
        if (inQuotes && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The document's texts, quoted and escaped.
std::string quotedText(const std::string& text) {
    return "\"" + escaped(text, true) + "\"";
}

// vesk2-probe check-config FILE: interprets a downloaded remote document the way the
// window does after a 200 answer.
int checkConfig(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vesk2-probe check-config FILE\n");
        return kExitUsage;
    }
    std::ifstream file(pathArgument(args[0]), std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "check-config: cannot open %s\n", args[0].c_str());
        return kExitNo;
    }
    // One byte past the limit is enough to see that a file is too large.
    std::string body(boosters::kMaxBodyBytes + 1, '\0');
    file.read(body.data(), static_cast<std::streamsize>(body.size()));
    if (file.bad()) {
        std::fprintf(stderr, "check-config: cannot read %s\n", args[0].c_str());
        return kExitNo;
    }
    body.resize(static_cast<std::size_t>(file.gcount()));

    boosters::RemoteConfig config;
    std::string reason;
    if (!boosters::parseRemoteConfig(body, config, reason)) {
        std::printf("rejected: %s\n", escaped(reason, false).c_str());
        return kExitNo;
    }
    std::printf("accepted\n");
    std::printf("rows: %zu\n", config.items.size());
    for (std::size_t i = 0; i < config.items.size(); ++i) {
        const auto& item = config.items[i];
        std::printf("  row %zu: name=%s duration=%s code=%s tutorialUrl=%s\n", i,
                    quotedText(item.name).c_str(), quotedText(item.duration).c_str(),
                    quotedText(item.code).c_str(), quotedText(item.tutorialUrl).c_str());
    }
    std::printf("moreUrl: %s\n", quotedText(config.moreUrl).c_str());
    std::printf("websiteUrl: %s\n", quotedText(config.websiteUrl).c_str());
    std::printf("translationDisabled: %s\n", config.translationDisabled ? "true" : "false");
    std::printf("updateVersion: %s (update offered: %s)\n",
                quotedText(config.updateVersion).c_str(),
                boosters::isUpdateAvailable(config) ? "yes" : "no");
    std::printf("updateUrl: %s\n", quotedText(config.updateUrl).c_str());
    return kExitOk;
}

}  // namespace

std::vector<Command> remoteCommands() {
    return {
        {"check-config", "FILE", "interpret a downloaded boosters.json as the window would",
         &checkConfig},
    };
}

}  // namespace probe
