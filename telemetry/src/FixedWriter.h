#pragma once

// Text formatting into a buffer prepared in advance, for the crash handlers: nothing here
// allocates, locks or calls into the C library beyond memcpy and strlen.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace telemetry {

// Appends into a fixed buffer; sets `overflow` instead of writing past its end.
struct FixedWriter {
    char* data;
    std::size_t capacity;
    std::size_t size = 0;
    bool overflow = false;

    void append(const char* text, std::size_t length) {
        if (length > capacity - size) {
            overflow = true;
            return;
        }
        std::memcpy(data + size, text, length);
        size += length;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void appendDecimal(std::uint64_t value) {
        char digits[24];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            append(&digits[--count], 1);
        }
    }
    void appendFraction(std::uint64_t nanoseconds) {  // three digits of milliseconds
        const auto millis = nanoseconds / 1000000;
        const char text[3] = {static_cast<char>('0' + millis / 100),
                              static_cast<char>('0' + millis / 10 % 10),
                              static_cast<char>('0' + millis % 10)};
        append(text, 3);
    }
    void appendHex(std::uint64_t value) {
        static constexpr char kDigits[] = "0123456789abcdef";
        char digits[16];
        std::size_t count = 0;
        do {
            digits[count++] = kDigits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        append("0x", 2);
        while (count > 0) {
            append(&digits[--count], 1);
        }
    }
};

}  // namespace telemetry
