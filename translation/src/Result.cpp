#include "translation/Result.h"

namespace translation {

std::string_view resultName(Result result) {
    switch (result) {
        case Result::Success:
            return "Success";
        case Result::GameRunning:
            return "GameRunning";
        case Result::ProcessCheckFailed:
            return "ProcessCheckFailed";
        case Result::InvalidGamePath:
            return "InvalidGamePath";
        case Result::ArchiveFailed:
            return "ArchiveFailed";
        case Result::FileOperationFailed:
            return "FileOperationFailed";
        case Result::RollbackFailed:
            return "RollbackFailed";
        case Result::OperationBusy:
            return "OperationBusy";
        case Result::NotEnoughSpace:
            return "NotEnoughSpace";
        case Result::AccessDenied:
            return "AccessDenied";
        case Result::FileInUse:
            return "FileInUse";
    }
    return "Unknown";
}

}  // namespace translation
