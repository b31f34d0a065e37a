// The UI kit's package (zip) opener with any bytes as the archive, reading every entry it
// lists and a few it may not hold.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Check.h"
#include "kit/Package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kit::LoadError error;
    const auto package = kit::Package::open(std::span<const std::uint8_t>(data, size), &error);
    if (!package) {
        FUZZ_CHECK(!error.message.empty());
        return 0;
    }
    for (const auto& path : package->paths()) {
        // Folder entries ("assets/") are listed too, but hold no file.
        if (path.empty() || path.back() == '/') {
            continue;
        }
        FUZZ_CHECK(package->contains(path));
        if (const auto content = package->read(path)) {
            FUZZ_CHECK(content->size() <= kit::Package::kMaxEntryBytes);
        }
    }
    for (const char* path : {"MainWindow.xml", "languages/zh-cn.xml", "ASSETS\\logo.svg", ""}) {
        (void)package->read(path);
    }
    return 0;
}
