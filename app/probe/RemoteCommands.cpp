#include "Commands.h"

namespace probe {

std::vector<Command> remoteCommands() {
    return {};
}

}  // namespace probe
