// vesk2-probe commands of the translation installer: read-only looks at a payload
// archive, a game folder and the process list, answered the way the tool itself decides.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "ProbeText.h"
#include "platform/ProcessScan.h"
#include "translation/GameFolder.h"
#include "translation/Payload.h"
#include "translation/ProcessGuard.h"
#include "translation/Status.h"

namespace probe {
namespace {

// Far above any archive that can hold two payload files of at most 256 MiB each.
constexpr std::uintmax_t kMaxArchiveSize = 1ull << 30;

int usage(const char* command, const char* arguments) {
    std::fprintf(stderr, "usage: vesk2-probe %s%s%s\n", command, *arguments ? " " : "", arguments);
    return kExitUsage;
}

int checkArchive(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usage("check-archive", "FILE");
    }
    const std::filesystem::path file = pathArgument(args[0]);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        std::fprintf(stderr, "check-archive: cannot read %s: %s\n", args[0].c_str(),
                     error.message().c_str());
        return kExitNo;
    }
    if (size > kMaxArchiveSize) {
        std::printf("refused: %s is too large to be a payload archive\n", args[0].c_str());
        return kExitNo;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        std::fprintf(stderr, "check-archive: cannot read %s\n", args[0].c_str());
        return kExitNo;
    }
    translation::PayloadData data;
    if (!translation::extractPayload(bytes, data)) {
        std::printf("refused: %s: %s\n", args[0].c_str(),
                    translation::payloadRefusalReason(bytes).c_str());
        return kExitNo;
    }
    std::printf("accepted: %.*s %zu bytes, %.*s %zu bytes\n",
                static_cast<int>(translation::payloadFiles[0].path.size()),
                translation::payloadFiles[0].path.data(), data[0].size(),
                static_cast<int>(translation::payloadFiles[1].path.size()),
                translation::payloadFiles[1].path.data(), data[1].size());
    return kExitOk;
}

int normalize(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usage("normalize", "PATH");
    }
    const std::filesystem::path path = pathArgument(args[0]);
    const auto normal = translation::normalizeGameDirectory(path);
    if (normal.empty()) {
        std::printf(
            "not accepted: %s: %s (a game folder must be absolute, exist and hold VESK2.exe "
            "at its top)\n",
            args[0].c_str(), translation::describeGameDirectory(path).c_str());
        return kExitNo;
    }
    std::printf("%s\n", shown(normal).c_str());
    return kExitOk;
}

int status(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usage("status", "PATH");
    }
    if (translation::isTranslated(pathArgument(args[0]))) {
        std::printf("localised: %s holds both payload files, the payload's own\n", args[0].c_str());
        return kExitOk;
    }
    std::printf("not localised: %s\n", args[0].c_str());
    return kExitNo;
}

int process(const std::vector<std::string>& args) {
    if (!args.empty()) {
        return usage("process", "");
    }
    const auto programs = platform::scanRunningPrograms();
    if (!programs) {
        std::fprintf(stderr,
                     "process: cannot read the process list (ProcessCheckFailed): the tool "
                     "refuses to install or restore until it can\n");
        return kExitError;
    }
    std::string pids;
    for (const auto& program : *programs) {
        if (translation::isGameProcessName(program.name)) {
            pids += (pids.empty() ? "" : ", ") + std::to_string(program.pid);
        }
    }
    // The question is "is it running", so "no" is exit 1 like every other "not found",
    // although for the tool's own guard that is the good answer.
    if (pids.empty()) {
        std::printf("not running: no process named %.*s, so the tool may install or restore\n",
                    static_cast<int>(translation::kGameProcessName.size()),
                    translation::kGameProcessName.data());
        return kExitNo;
    }
    std::printf(
        "running: %.*s, process %s; the tool refuses to install or restore until it "
        "ends\n",
        static_cast<int>(translation::kGameProcessName.size()),
        translation::kGameProcessName.data(), pids.c_str());
    return kExitOk;
}

}  // namespace

std::vector<Command> translationCommands() {
    return {
        {"check-archive", "FILE", "read a 7z as the payload reader does; print both sizes",
         checkArchive},
        {"normalize", "PATH", "accept or refuse PATH as a game folder; print its normal form",
         normalize},
        {"status", "PATH", "is the localisation installed in the game folder PATH", status},
        {"process", "",
         "is the game (VESK2.exe) running: exit 0 running, 1 not running, 3 the process list "
         "cannot be read",
         process},
    };
}

}  // namespace probe
