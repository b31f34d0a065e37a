#include "PayloadOracle.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "PayloadRules.h"
#include "StrictPayload.h"

extern char** environ;

namespace translation::oracle {
namespace {

namespace fs = std::filesystem;

bool refuse(std::string* why, std::string reason) {
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return false;
}

// --- libarchive -------------------------------------------------------------------------

// The archive as libarchive reads it: from memory, in slices of this size.
constexpr std::size_t kSliceSize = 1u << 20;

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

la_ssize_t readSlice(archive*, void* context, const void** buffer) {
    auto* source = static_cast<MemorySource*>(context);
    const std::size_t size = std::min(kSliceSize, source->bytes.size() - source->position);
    *buffer = source->bytes.data() + source->position;
    source->position += size;
    return static_cast<la_ssize_t>(size);
}

la_int64_t seekTo(archive*, void* context, la_int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(context);
    const auto size = static_cast<la_int64_t>(source->bytes.size());
    la_int64_t origin = 0;
    if (whence == SEEK_CUR) {
        origin = static_cast<la_int64_t>(source->position);
    } else if (whence == SEEK_END) {
        origin = size;
    }
    if ((offset < 0 && -offset > origin) || (offset > 0 && offset > size - origin)) {
        return ARCHIVE_FATAL;
    }
    source->position = static_cast<std::size_t>(origin + offset);
    return static_cast<la_int64_t>(source->position);
}

la_int64_t skipAhead(archive* a, void* context, la_int64_t request) {
    auto* source = static_cast<MemorySource*>(context);
    const auto left = static_cast<la_int64_t>(source->bytes.size() - source->position);
    const la_int64_t step = std::clamp<la_int64_t>(request, 0, left);
    return seekTo(a, context, step, SEEK_CUR) < 0 ? 0 : step;
}

// Makes `name` this thread's locale for its lifetime (when the system has it).
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name) : locale_(::newlocale(LC_CTYPE_MASK, name, nullptr)) {
        if (locale_ != nullptr) {
            previous_ = ::uselocale(locale_);
        }
    }
    ~ThreadLocale() {
        if (locale_ != nullptr) {
            ::uselocale(previous_);
            ::freelocale(locale_);
        }
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Reads the current entry's data into `out`, which already has the entry's declared size.
bool readEntryData(archive* a, std::vector<std::uint8_t>& out) {
    std::size_t written = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(a, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // libarchive reports a CRC mismatch as a warning: anything but OK is a failure.
        if (status != ARCHIVE_OK || offset < 0 || static_cast<std::uint64_t>(offset) > out.size() ||
            size > out.size() - static_cast<std::size_t>(offset)) {
            return false;
        }
        if (size != 0) {
            std::memcpy(out.data() + offset, block, size);
        }
        written = std::max(written, static_cast<std::size_t>(offset) + size);
    }
    return written == out.size();
}

std::string libarchiveSays(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr && *text != '\0' ? std::string(" (") + text + ")" : std::string();
}

// Every entry is read and the data of every payload file decoded; nothing is skipped. (A
// skip is where libarchive 3.6.2 fails on a file whose size is a multiple of 65536 that
// comes first in a solid block; decoding it instead keeps the walk clear of that fault.)
bool walkWithLibarchive(std::span<const std::uint8_t> bytes, PayloadData& data, std::string* why) {
    // libarchive turns names into the locale's character set and fails on what does not
    // fit, which in the C locale is anything beyond ASCII; with UTF-8 every name fits.
    const ThreadLocale utf8("C.UTF-8");
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader || archive_read_support_format_7zip(reader.get()) != ARCHIVE_OK) {
        throw std::runtime_error("libarchive's 7z reader cannot be set up");
    }
    MemorySource source{bytes};
    if (archive_read_set_callback_data(reader.get(), &source) != ARCHIVE_OK ||
        archive_read_set_read_callback(reader.get(), readSlice) != ARCHIVE_OK ||
        archive_read_set_seek_callback(reader.get(), seekTo) != ARCHIVE_OK ||
        archive_read_set_skip_callback(reader.get(), skipAhead) != ARCHIVE_OK ||
        archive_read_open1(reader.get()) != ARCHIVE_OK) {
        return refuse(why, "libarchive does not open it" + libarchiveSays(reader.get()));
    }
    PayloadEntryRules rules;
    std::string broken;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return refuse(
                why, "libarchive cannot read an entry's header" + libarchiveSays(reader.get()));
        }
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            continue;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        // No file type at all: the archive stores permissions without type bits, as some
        // writers do, which says nothing against a regular file.
        const bool regular = type == AE_IFREG || type == 0;
        if (!regular || name == nullptr || !archive_entry_size_is_set(entry) ||
            archive_entry_size(entry) < 0) {
            return refuse(why, std::string(kNotARegularFile));
        }
        const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
        const auto admitted = rules.admitFile(name, size, broken);
        if (!admitted) {
            return refuse(why, broken);
        }
        auto& out = data[*admitted];
        out.assign(static_cast<std::size_t>(size), 0);
        if (!readEntryData(reader.get(), out)) {
            return refuse(why, std::string("libarchive does not decode ") + name +
                                   libarchiveSays(reader.get()));
        }
    }
    return rules.complete(broken) || refuse(why, broken);
}

// --- 7zz --------------------------------------------------------------------------------

// A fresh folder under the temporary folder, removed with its content at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "vesk2-oracle-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder for 7zz");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// 7zz's exit status for `arguments` (no shell); throws when 7zz does not run.
int runSevenZip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "7zz");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "7zz", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 127) {
        throw std::runtime_error("7zz does not run (Debian: 7zip)");
    }
    return WEXITSTATUS(status);
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool unpackWithSevenZip(std::span<const std::uint8_t> bytes, PayloadData& data, std::string* why) {
    TemporaryFolder folder;
    const fs::path archivePath = folder.path() / "payload.7z";
    {
        std::ofstream out(archivePath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write the archive for 7zz");
        }
    }
    const fs::path unpacked = folder.path() / "out";
    if (runSevenZip({"x", "-y", "-bd", "-o" + unpacked.string(), archivePath.string()}) != 0) {
        return refuse(why, "7zz does not unpack it");
    }
    // The plan admitted exactly the two payload files, so they are all 7zz unpacked (under
    // the names the archive gives them, which may use "\" as separator).
    PayloadEntryRules rules;
    std::string broken;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const auto name = entry.path().lexically_relative(unpacked).generic_string();
        const auto admitted = rules.admitFile(name, entry.file_size(), broken);
        if (!admitted) {
            return refuse(why, "7zz unpacked " + broken);
        }
        data[*admitted] = readFile(entry.path());
    }
    return rules.complete(broken) || refuse(why, "7zz unpacked " + broken);
}

// Where libarchive 3.6.2 is known to be wrong about a valid archive, 7zz is the oracle:
// - its own x86 filter over stored data (a BCJ + Copy block) gives wrong bytes for some
//   data dense in E8/E9 bytes (seen once the data is longer than the 1 MiB slices it is
//   handed), which then fails its CRC;
// - it reads the size of an archive-property record but not the record's data, so a
//   header with such records does not open.
// Its fault in skipping a file whose size is a multiple of 65536 bytes that comes first in
// a solid block is never reached: the walk decodes every file rather than skip one.
bool libarchiveIsKnownWrong(const strict::Plan& plan) {
    return plan.index.archiveProperties ||
           std::any_of(plan.index.folders.begin(), plan.index.folders.end(), [](const auto& f) {
               return f.x86Filter && f.method == sevenzip::Method::Copy;
           });
}

}  // namespace

bool extract(std::span<const std::uint8_t> archive, PayloadData& data, std::string* why) {
    const auto plan = strict::plan(archive, why);
    if (!plan) {
        return false;
    }
    return libarchiveIsKnownWrong(*plan) ? unpackWithSevenZip(archive, data, why)
                                         : walkWithLibarchive(archive, data, why);
}

bool extractWithLibarchive(std::span<const std::uint8_t> archive, PayloadData& data,
                           std::string* why) {
    return strict::plan(archive, why).has_value() && walkWithLibarchive(archive, data, why);
}

}  // namespace translation::oracle
