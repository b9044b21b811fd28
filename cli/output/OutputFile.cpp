#include "cli/output/OutputFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cli {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The descriptor that a name of the program's own open files stands for: /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N.
std::optional<int> OwnDescriptorOf(const std::string& path) {
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() > length + 9)
            continue;
        int fd = 0;
        for (std::size_t i = length; i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9')
                return std::nullopt;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return std::nullopt;
}

bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

namespace {

#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
#define ELTA_EARLY_WRITEBACK 1
// Only a hint: where the descriptor is no file it fails, and nothing changes. The browser's C library
// declares it but has none, nor threads to run it on.
void StartWriteback(int fd) { static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE)); }
#endif

} // namespace

void CEarlyWriteback::Request([[maybe_unused]] int fd) {
#ifdef ELTA_EARLY_WRITEBACK
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
    }
    if (!thread_.joinable()) {
        try {
            stop_ = false;
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the request is made here.
            fd_ = -1;
            StartWriteback(fd);
            return;
        }
    }
    wake_.notify_one();
#endif
}

void CEarlyWriteback::Run() {
#ifdef ELTA_EARLY_WRITEBACK
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || fd_ >= 0; });
        if (stop_)
            return;
        const int fd = std::exchange(fd_, -1);
        lock.unlock();
        StartWriteback(fd);
        lock.lock();
    }
#endif
}

void CEarlyWriteback::Stop() noexcept {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        fd_ = -1;
    }
    wake_.notify_one();
    thread_.join();
}

CFdBuffer::CFdBuffer() : buffer_(kBufferSize) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

bool CFdBuffer::WriteAll(const char* data, std::size_t size) {
    if (error_ != 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        unsynced_ += static_cast<std::size_t>(n);
    }
    // A large output goes to the disk as it is written, so that the sync at the end waits only for
    // its last part, and the dirty pages in memory stay few.
    if (unsynced_ >= kSyncEvery) {
        unsynced_ = 0;
        writeback_.Request(fd_);
    }
    return true;
}

bool CFdBuffer::Drain() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return WriteAll(buffer_.data(), size);
}

CFdBuffer::int_type CFdBuffer::overflow(int_type c) {
    if (!Drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize CFdBuffer::xsputn(const char* data, std::streamsize count) {
    const auto size = static_cast<std::size_t>(count);
    // A large block goes out directly after what the buffer holds, as it is: a writer's whole block
    // would otherwise be copied whenever it fits the room left.
    if (size >= buffer_.size() / 2)
        return Drain() && WriteAll(data, size) ? count : 0;
    if (size > static_cast<std::size_t>(epptr() - pptr()) && !Drain())
        return 0;
    std::memcpy(pptr(), data, size);
    pbump(static_cast<int>(size));
    return count;
}

int CFdBuffer::sync() { return Drain() ? 0 : -1; }

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

int CreateUnnamedFile(const std::string& folder, std::string& error) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // Where the file system has no unnamed files: a named one, removed at once.
    std::string name = folder + "/.elta-import.XXXXXX";
    const CSignalsHeld held;
    const int named = ::mkstemp(name.data());
    if (named < 0) {
        error = std::strerror(errno);
        return -1;
    }
    ::unlink(name.c_str());
    return named;
}

COutputFile::COutputFile() : stream_(&buffer_) {}

COutputFile::~COutputFile() {
    Close();
    if (kind_ == Kind::Replace && !committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

void COutputFile::Close() noexcept {
    // No early writeback may use the descriptor once it is closed.
    buffer_.Attach(-1);
    if (fd_ >= 0 && fd_ != STDOUT_FILENO)
        ::close(fd_);
    fd_ = -1;
}

void COutputFile::ReleaseReplacedPages() {
#if defined(POSIX_FADV_DONTNEED) && !defined(__EMSCRIPTEN__)
    // The rename frees the cached pages of the file it replaces, and a large one takes a while; they
    // go now, while the run goes on. The file itself is left as it is, and read from the disk if
    // anyone reads it again.
    // The thread owns the descriptor and ends by itself: it is let go, as a stop signal ends the
    // program where it stands. Commit waits for it.
    std::promise<void> released;
    std::future<void> done = released.get_future();
    const int fd = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    try {
        std::thread([fd, released = std::move(released)]() mutable {
            static_cast<void>(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED));
            ::close(fd);
            released.set_value();
        }).detach();
        released_ = std::move(done);
    } catch (const std::system_error&) {
        ::close(fd);
    }
#endif
}

bool COutputFile::Fail(const std::string& what, int code) {
    error_ = fmt::format("{}: {}: {}", name_, what, std::strerror(code));
    return false;
}

bool COutputFile::Open(const std::string& path) {
    if (path.empty())
        return OpenStdout();
    name_ = path;
    target_ = path;
    // Written through the descriptor itself, as the shell set it up: the file behind it is not
    // replaced, and one opened for appending is appended to.
    if (const std::optional<int> own = OwnDescriptorOf(path))
        return WriteInPlace(::fcntl(*own, F_DUPFD_CLOEXEC, STDERR_FILENO + 1), path);
    // Through a symbolic link the file it names is replaced, and the link stays.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr)
            target_ = resolved;
    }
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return Fail("cannot write", EISDIR);
    // A file that could not be written in place is not replaced either.
    if (exists && ::access(target_.c_str(), W_OK) != 0)
        return Fail("cannot write", errno);
    // A device or a pipe cannot be replaced: it is written as it is.
    if (exists && !S_ISREG(info.st_mode))
        return WriteInPlace(::open(target_.c_str(), O_WRONLY | O_CLOEXEC), target_);
    if (!OpenTemporary())
        return false;
    existed_ = exists;
    if (exists) {
        owner_ = {info.st_uid, info.st_gid};
        mode_ = info.st_mode & 07777;
        ReleaseReplacedPages();
    } else {
        mode_ = 0666 & ~CurrentUmask();
    }
    return true;
}

bool COutputFile::OpenStdout() {
    spoolFolder_ = TemporaryFolder();
    if (::isatty(STDOUT_FILENO) == 1) {
        kind_ = Kind::HeldStdout;
        std::string cause;
        fd_ = CreateUnnamedFile(spoolFolder_, cause);
        if (fd_ < 0) {
            error_ = fmt::format("{}: cannot hold the output: {}", spoolFolder_, cause);
            return false;
        }
    } else {
        kind_ = Kind::Stdout;
        fd_ = STDOUT_FILENO;
    }
    buffer_.Attach(fd_);
    return true;
}

bool COutputFile::WriteInPlace(int fd, const std::string& file) {
    const int code = errno;
    kind_ = Kind::Direct;
    fd_ = fd;
    if (fd_ < 0)
        return Fail("cannot write", code);
    temporary_ = file;
    spoolFolder_ = TemporaryFolder();
    buffer_.Attach(fd_);
    return true;
}

bool COutputFile::OpenTemporary() {
    kind_ = Kind::Replace;
    const std::string folder = FolderOf(target_);
    // .NAME.XXXXXX.EXT: hidden, and with the output's extension for writers that go by it.
    std::string base = BaseOf(target_);
    if (base.size() > NAME_MAX - 16)
        base = "elta-import";
    const std::size_t dot = base.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
    temporary_ = folder + "/." + base.substr(0, base.size() - extension.size()) + ".XXXXXX" + extension;
    {
        const CSignalsHeld held;
        fd_ = ::mkostemps(temporary_.data(), static_cast<int>(extension.size()), O_CLOEXEC);
        if (fd_ < 0) {
            const int code = errno;
            temporary_.clear();
            return Fail("cannot write", code);
        }
        removeOnSignal_.Set(temporary_);
    }
    spoolFolder_ = folder;
    buffer_.Attach(fd_);
    return true;
}

bool COutputFile::Failed() { return buffer_.Error() != 0 || !stream_; }

bool COutputFile::CopyHeldToStdout() {
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        return Fail("cannot write", errno);
    CFdBuffer out;
    out.Attach(STDOUT_FILENO);
    std::vector<char> block(kBufferSize);
    for (;;) {
        const ssize_t n = ::read(fd_, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail("cannot write", errno);
        if (n == 0)
            break;
        out.sputn(block.data(), n);
    }
    out.pubsync();
    return out.Error() == 0 || Fail("cannot write", out.Error());
}

bool COutputFile::CheckWrites() {
    stream_.flush();
    if (buffer_.Error() != 0)
        return Fail("cannot write", buffer_.Error());
    if (!stream_)
        return Fail("cannot write", EIO);
    return true;
}

bool COutputFile::Commit(int status) {
    if (!CheckWrites())
        return false;
    switch (kind_) {
    case Kind::Stdout:
    case Kind::Direct:
        SetEndStatus(status);
        return true;
    case Kind::HeldStdout:
        if (!CopyHeldToStdout())
            return false;
        SetEndStatus(status);
        return true;
    case Kind::Replace:
        break;
    }
    Close();
    // By name: a writer may have written the file through Path() rather than the stream, or made
    // it anew there. It gets the owner and permissions of the file it replaces, as far as this
    // process may give them, or those of a newly created file.
    // Through a descriptor of the file found there, never through a link put in its place: only the
    // program's own file is given them.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Fail("cannot write", errno == ELOOP ? EEXIST : errno);
    struct stat info {};
    int code = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EEXIST;
    if (code == 0 && owner_) {
        const int owned = ::fchown(fd, owner_->first, owner_->second);
        static_cast<void>(owned);
    }
    if (code == 0 && (::fchmod(fd, mode_) != 0 || ::fsync(fd) != 0))
        code = errno;
    ::close(fd);
    if (code != 0)
        return Fail("cannot write", code);
    if (released_.valid())
        released_.wait();
    {
        const CSignalsHeld held;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            return Fail("cannot replace", errno);
        committed_ = true;
        removeOnSignal_.Set({});
        // Still held: a signal that came during the rename finds the output replaced.
        SetEndStatus(status);
    }
    // The rename itself reaches the disk with the folder.
    SyncPath(FolderOf(target_), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace cli
