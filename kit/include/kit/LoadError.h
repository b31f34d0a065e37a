#pragma once

// Why a document, a package or a layout could not be loaded. Parsers fill it with what
// they expected and, for text documents, where (1-based line and column; 0 when unknown).

#include <string>

namespace kit {

struct LoadError {
    std::string message;
    int line = 0;
    int column = 0;

    // "message (line L, column C)" or just the message when there is no position.
    std::string describe() const {
        if (line <= 0) {
            return message;
        }
        return message + " (line " + std::to_string(line) + ", column " + std::to_string(column) +
               ")";
    }
};

}  // namespace kit
