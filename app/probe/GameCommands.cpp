#include "Commands.h"

namespace probe {

std::vector<Command> gameCommands() {
    return {};
}

}  // namespace probe
