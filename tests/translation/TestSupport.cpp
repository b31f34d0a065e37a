#include "TestSupport.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "support/PlayerNames.h"

namespace fs = std::filesystem;

namespace testsupport {

ScratchFolder::ScratchFolder() {
    // Shared by every instance in the process, so two scratch folders made by one process never
    // get the same name.
    static std::atomic<int> counter{0};
    // Memory-backed /dev/shm where there is one: these tests make and drop thousands of
    // small files, and a busy disk makes each folder change cost milliseconds.
    fs::path base = fs::temp_directory_path();
#ifndef _WIN32
    std::error_code error;
    if (::access("/dev/shm", W_OK) == 0 && fs::is_directory("/dev/shm", error)) {
        base = "/dev/shm";
    }
#endif
    // The process id keeps parallel test processes apart, and the counter keeps folders within one
    // process apart.
    root_ = base / ("vesk2-test-" + std::to_string(platform::processId()) + "-" +
                    std::to_string(counter++));
    // The folder handed to tests lies one level below root_, in a folder named by
    // allPlayerNames(); the destructor removes root_, which takes this level too.
    path_ = root_ / allPlayerNames();
    // Clears anything left under the same name by an earlier process that had this process id, so
    // the folder starts empty.
    std::error_code failed = platform::removeTree(root_);
    if (!failed) {
        platform::createFolders(path_, failed);
    }
    if (failed) {
        throw std::runtime_error("cannot make the scratch folder " + platform::displayPath(path_));
    }
}

// Errors are ignored here, since a destructor must not throw.
ScratchFolder::~ScratchFolder() {
    (void)platform::removeTree(root_);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    if (path.has_parent_path()) {
        // A failure here is not thrown at once; it is held in error and reported together with a
        // failed write below.
        platform::createFolders(path.parent_path(), error);
    }
    // The extended form, so that folders deeper than 260 characters work on Windows too.
    std::ofstream out(platform::extendedPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (error || !out) {
        throw std::runtime_error("cannot write " + platform::displayPath(path));
    }
}

std::string readFile(const fs::path& path) {
    // Opened at the end so that tellg() gives the file's size; a file that cannot be opened reads
    // as empty, the same as an empty file.
    std::ifstream in(platform::extendedPath(path), std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(platform::extendedPath(path), std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

Snapshot snapshot(const fs::path& folder) {
    Snapshot result;
    // symlink_status, so a dangling link at the root still counts as present; a missing folder
    // gives an empty snapshot.
    if (!fs::exists(fs::symlink_status(folder))) {
        return result;
    }
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        // Keys are made relative to the folder and use '/' on every platform, so snapshots from
        // different hosts compare equal.
        std::string relative = platform::displayPath(it->path().lexically_relative(folder));
        if (fs::path::preferred_separator != '/') {
            std::replace(relative.begin(), relative.end(), '\\', '/');
        }
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            // Links are recorded by target and never followed, so a link to a folder does not pull
            // that folder's content in.
            result[relative] = "link:" + platform::displayPath(fs::read_symlink(it->path()));
        } else if (fs::is_directory(status)) {
            result[relative] = "dir";
        } else {
            result[relative] = "file:" + readFile(it->path());
        }
    }
    return result;
}

#ifndef _WIN32
int runProgram(const std::vector<std::string>& argv, const fs::path& cwd, bool quiet) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // The argument pointers are built before the fork, so the child only changes folder, redirects
    // output and execs.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 127 in the child marks a failed chdir or exec, which the parent sees as an
        // ordinary exit status.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        // Only stdout is sent to /dev/null; stderr stays visible.
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // Gives -1 when the fork fails, the wait fails, or the child ended by a signal rather than by
    // exiting.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::uint8_t> make7z(const fs::path& work, const std::vector<ArchiveEntry>& entries,
                                 const std::vector<std::string>& options) {
    // 7zz sorts what it packs by name, so the entries are packed under names that sort in
    // the wanted order and renamed afterwards ("rn" keeps the order).
    const fs::path source = work / "7z-source";
    const fs::path archive = work / "archive.7z";
    fs::remove_all(source);
    fs::remove(archive);
    fs::create_directories(source);
    std::vector<std::string> add = {"7zz", "a", "-t7z", "-bsp0", "-bso0"};
    add.insert(add.end(), options.begin(), options.end());
    add.push_back(archive.string());
    std::vector<std::string> rename = {"7zz", "rn", "-bsp0", "-bso0", archive.string()};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string digits = std::to_string(i);
        // Pads the index to three digits, so entry 7 becomes "e007" and sorts after "e006" and
        // before "e010".
        const std::string name =
            "e" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
        if (entries[i].folder) {
            fs::create_directory(source / name);
        } else {
            writeFile(source / name, entries[i].content);
        }
        add.push_back(name);
        rename.push_back(name);
        rename.push_back(entries[i].name);
    }
    if (runProgram(add, source) != 0 || runProgram(rename, source) != 0) {
        throw std::runtime_error("7zz failed");
    }
    return readBytes(archive);
}

#endif  // !_WIN32

// "MZ" followed by 3000 bytes from a fixed formula, 3002 bytes in all and the same on every call.
std::string smallDll() {
    std::string bytes = "MZ";
    for (int i = 0; i < 3000; ++i) {
        bytes += static_cast<char>((i * 7) ^ (i >> 3));
    }
    return bytes;
}

// 5000 records of the form "chunk N;", with N from i*31 mod 977; for example, i = 40 gives "chunk
// 263;".
std::string smallPak() {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) {
        bytes += "chunk " + std::to_string(i * 31 % 977) + ";";
    }
    return bytes;
}

}  // namespace testsupport
