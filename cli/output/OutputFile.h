// The output of elta-import. A named output is written into a temporary file beside it and renamed
// over it only once the run has ended well, so an earlier file is never lost to a failed, stopped or
// interrupted run.
#pragma once

#include "cli/command/Signals.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace cli {

// Asks the system to start writing a file's dirty pages to the disk, on a thread of its own: the
// request takes a while (the blocks are allocated then), and the writes should not wait for it.
// Requests that come while one runs make one more.
class CEarlyWriteback {
public:
    CEarlyWriteback() = default;
    CEarlyWriteback(const CEarlyWriteback&) = delete;
    CEarlyWriteback& operator=(const CEarlyWriteback&) = delete;
    ~CEarlyWriteback() { Stop(); }

    void Request(int fd);
    // Waits for the request running, if any; none runs after it until the next Request. To be
    // called before the descriptor is closed.
    void Stop() noexcept;

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    int fd_ = -1; // of the request waiting, -1 when none waits
    bool stop_ = false;
};

// A buffered stream on a file descriptor that keeps the cause of its first failed write.
class CFdBuffer final : public std::streambuf {
public:
    CFdBuffer();
    CFdBuffer(const CFdBuffer&) = delete;
    CFdBuffer& operator=(const CFdBuffer&) = delete;

    // Waits for the early writeback of the descriptor attached before.
    void Attach(int fd) noexcept {
        writeback_.Stop();
        fd_ = fd;
    }
    // errno of the first failed write, 0 when none failed.
    int Error() const noexcept { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    bool Drain();
    bool WriteAll(const char* data, std::size_t size);

    static constexpr std::size_t kSyncEvery = std::size_t{16} << 20;
    int fd_ = -1;
    int error_ = 0;
    std::size_t unsynced_ = 0; // bytes written since the disk was last asked to take them
    std::vector<char> buffer_;
    CEarlyWriteback writeback_;
};

// The folder for the program's own temporary files: $TMPDIR, else /tmp.
std::string TemporaryFolder();
// A file in folder that has no name (gone when closed or when the program ends); -1 with the cause
// in error when it cannot be made.
int CreateUnnamedFile(const std::string& folder, std::string& error);

class COutputFile {
public:
    COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    // Removes the temporary file unless Commit has renamed it.
    ~COutputFile();

    // Prepares the output; an empty path is standard output, which is held in an unnamed file until
    // Commit when it is a terminal (so that the records do not mix with the bar and the messages).
    // A path that names a device or a pipe is written directly. False with Error() filled.
    bool Open(const std::string& path);

    std::ostream& Stream() { return stream_; }
    // The file being written: the temporary file beside the output (it exists, empty, with the
    // output's extension), or the device or pipe named; empty for standard output. A writer that
    // needs a path writes there, or removes it and makes it anew; then the run calls Commit.
    const std::string& Path() const { return temporary_; }
    // The output's name for messages: the path given, or "stdout".
    const std::string& Name() const { return name_; }
    // A folder for spool files of the writers: the output's own when it is a file.
    const std::string& SpoolFolder() const { return spoolFolder_; }
    // Whether the output is a file that only Commit replaces (not standard output, a device or a pipe).
    bool ReplacedAtEnd() const { return kind_ == Kind::Replace; }
    // Whether a file of the output's name was there before the run.
    bool Replaces() const { return existed_; }
    // A write has failed; Error() says why once CheckWrites or Commit has run.
    bool Failed();
    // False with Error() filled when a write has failed.
    bool CheckWrites();
    // Ends the output: flushes it and, for a named file, syncs it to disk and renames it over the
    // output. False with Error() filled; the earlier output is then unchanged. From the commit on, a
    // stop signal no longer undoes anything: it ends the program with status, the run's own.
    bool Commit(int status);
    const std::string& Error() const { return error_; }

private:
    enum class Kind { Stdout, HeldStdout, Replace, Direct };

    bool Fail(const std::string& what, int code);
    bool OpenStdout();
    // Writes to fd, opened on file (errno tells why when it is -1), instead of replacing it.
    bool WriteInPlace(int fd, const std::string& file);
    // The temporary file beside target_ that is renamed over it at the end.
    bool OpenTemporary();
    bool CopyHeldToStdout();
    void Close() noexcept;
    // Drops the cached pages of the file that Commit replaces, on a thread of its own.
    void ReleaseReplacedPages();

    Kind kind_ = Kind::Stdout;
    int fd_ = -1;
    std::string name_ = "stdout";
    std::string target_;    // the file that Commit replaces
    std::string temporary_; // the file written
    std::string spoolFolder_;
    std::string error_;
    std::optional<std::pair<uid_t, gid_t>> owner_; // of the file replaced
    mode_t mode_ = 0600;
    bool existed_ = false;
    bool committed_ = false;
    CRemoveOnSignal removeOnSignal_;
    std::future<void> released_; // of ReleaseReplacedPages
    CFdBuffer buffer_;
    std::ostream stream_;
};

} // namespace cli
