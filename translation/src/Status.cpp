#include "translation/Status.h"

#include <system_error>

#include "platform/FileSystem.h"
#include "translation/GameFolder.h"
#include "translation/Payload.h"

namespace translation {

bool isTranslated(const std::filesystem::path& gameFolder) {
    if (!isAbsolutePath(gameFolder)) {
        return false;
    }
    for (const auto& file : payloadFiles) {
        std::error_code error;
        if (!platform::isRegularFile(gameFolder / file.relativePath(), error) || error) {
            return false;
        }
    }
    return true;
}

}  // namespace translation
