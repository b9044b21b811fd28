// The recordings named on the command line, as the program itself sees them: which one is the
// output, why one could not be opened, and standard input ("-") copied into a file.
#pragma once

#include "cli/command/Signals.h"

#include <string>
#include <vector>

namespace cli {

// The first input that is the same file as output (same device and inode), or nullptr; an empty
// output is standard output. Names that do not exist match nothing.
const std::string* FindOutputAmongInputs(const std::string& output, const std::vector<std::string>& inputs);

// Why a file cannot be opened for reading, as the platform says it (strerror); empty when it can.
std::string WhyNotReadable(const std::string& path);
// The error of a file that the module could not open, with the cause the program finds itself.
std::string UnopenedFileError(const std::string& path);

// Whether path names a pipe (or a socket), which can be read only once.
bool IsPipeFile(const std::string& path);

// Standard input copied into a temporary file, since the module reads files by name. The file is
// removed when this object goes, and on SIGINT and SIGTERM.
class CStdinCopy {
public:
    CStdinCopy() = default;
    CStdinCopy(const CStdinCopy&) = delete;
    CStdinCopy& operator=(const CStdinCopy&) = delete;
    ~CStdinCopy();

    // Copies all of standard input once; later calls give the same file. False with Error().
    bool Make();
    // The same for a named pipe, which could not be read twice (once to look at it, once
    // by the module).
    bool MakeOf(const std::string& path);
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    bool Copy(int from, const std::string& what);

    std::string path_;
    std::string error_;
    CRemoveOnSignal removeOnSignal_;
};

} // namespace cli
