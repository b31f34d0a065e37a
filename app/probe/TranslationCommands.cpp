#include "Commands.h"

namespace probe {

std::vector<Command> translationCommands() {
    return {};
}

}  // namespace probe
