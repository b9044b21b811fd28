/*
 * Checks input paths with stat and open, and copies a stream that can be read only once into a
 * temporary file. The checks keep no state. A copy object makes one attempt: once its path or its
 * error is set, Make and MakeOf return that first result without reading again, and the destructor
 * unlinks the path.
 */
#include "cli/input/InputFiles.h"

#include "cli/output/OutputFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

const std::string* FindOutputAmongInputs(const std::string& output, const std::vector<std::string>& inputs) {
    // Standard output counts when it is a file (elta-import FILE >> FILE).
    struct stat out {};
    if (output.empty() ? ::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)
                       : ::stat(output.c_str(), &out) != 0)
        return nullptr;
    for (const std::string& input : inputs) {
        struct stat in {};
        // Device and inode identify a file whatever it is called, so "a", "./a" and a hard link to
        // it all match.
        if (input != "-" && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return &input;
    }
    return nullptr;
}

std::string WhyNotReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat info {};
    std::string why;
    // A directory opens read-only without an error and would fail only at the first read, hence
    // the look at its type.
    if (::fstat(fd, &info) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        why = std::strerror(EISDIR);
    ::close(fd);
    return why;
}

std::string UnopenedFileError(const std::string& path) {
    const std::string why = WhyNotReadable(path);
    return why.empty() ? "the module could not open it" : "cannot be opened: " + why;
}

CStdinCopy::~CStdinCopy() {
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool CStdinCopy::Make() {
    if (!path_.empty() || !error_.empty())
        return error_.empty();
    return Copy(STDIN_FILENO, "standard input");
}

bool IsPipeFile(const std::string& path) {
    struct stat info {};
    // Not devices: one that never ends (/dev/zero) would fill the temporary folder.
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

bool CStdinCopy::MakeOf(const std::string& path) {
    if (!path_.empty() || !error_.empty())
        return error_.empty();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = fmt::format("{}: cannot be opened: {}", path, std::strerror(errno));
        return false;
    }
    const bool copied = Copy(fd, path);
    ::close(fd);
    return copied;
}

bool CStdinCopy::Copy(int from, const std::string& what) {
    std::string name = TemporaryFolder() + "/elta-import-stdin.XXXXXX";
    int fd = -1;
    {
        // The scope lasts until the path is registered, so held covers the moment when the file
        // exists but removeOnSignal_ does not know it.
        const CSignalsHeld held;
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error_ = fmt::format("{}: cannot copy {}: {}", TemporaryFolder(), what, std::strerror(errno));
            return false;
        }
        // mkostemp has replaced the X's in name by now; path_ stays set even if the copy fails
        // later, so the partial file is still removed.
        path_ = name;
        removeOnSignal_.Set(path_);
    }
    CFdBuffer copy;
    copy.Attach(fd);
    char block[1 << 16];
    int readError = 0;
    for (;;) {
        const ssize_t n = ::read(from, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        // Saved at once, because the calls after the loop can change errno.
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        copy.sputn(block, n);
    }
    copy.pubsync();
    ::close(fd);
    // A read error is reported ahead of a write error when both happened.
    if (readError != 0)
        error_ = fmt::format("{}: cannot read: {}", what, std::strerror(readError));
    else if (copy.Error() != 0)
        error_ = fmt::format("{}: cannot copy {}: {}", path_, what, std::strerror(copy.Error()));
    return error_.empty();
}

} // namespace cli
