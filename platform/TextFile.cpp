#include "TextFile.h"

#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/stat.h>
#endif

namespace platform {

CTextFile::~CTextFile() { Close(); }

void CTextFile::Close() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    sizeHint_ = 0;
}

#ifdef _WIN32

bool CTextFile::Open(const std::u16string& name) {
    Close();
    file_ = ::_wfsopen(reinterpret_cast<const wchar_t*>(name.c_str()), L"rt", _SH_DENYNO);
    if (file_ == nullptr)
        return false;
    const __int64 length = ::_filelengthi64(::_fileno(file_));
    sizeHint_ = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    return true;
}

// The C runtime's text mode does the CR LF and 0x1A work itself.
bool CTextFile::ReadLine(std::string& line) {
    line.clear();
    if (file_ == nullptr)
        return false;
    bool extracted = false;
    for (int c = std::getc(file_); c != EOF; c = std::getc(file_)) {
        extracted = true;
        if (c == '\n')
            return true;
        line += static_cast<char>(c);
    }
    if (std::ferror(file_)) {
        line.clear();
        return false;
    }
    return extracted;
}

#else

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr char kEndOfFile = '\x1A';

// UTF-16 to the bytes of the platform's file names: UTF-8, except that a lone U+DC80 to U+DCFF is
// the byte 0x80 to 0xFF that the host found outside valid UTF-8 in a name. False for another lone
// surrogate.
bool FileNameToUtf8(const std::u16string& name, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00U);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

} // namespace

bool CTextFile::Open(const std::u16string& name) {
    Close();
    std::string path;
    if (name.empty() || name.find(u'\0') != std::u16string::npos || !FileNameToUtf8(name, path))
        return false;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        return false;
    // A directory opens on this platform but is no file to read.
    struct stat info {};
    if (::fstat(::fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
        Close();
        return false;
    }
    sizeHint_ = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    buffer_.reset(new char[kBufferSize]);
    begin_ = end_ = 0;
    atEnd_ = false;
    readError_ = false;
    return true;
}

bool CTextFile::Fill() {
    if (atEnd_ || file_ == nullptr)
        return false;
    const std::size_t n = std::fread(buffer_.get(), 1, kBufferSize, file_);
    begin_ = 0;
    end_ = n;
    if (n < kBufferSize)
        atEnd_ = true; // end of file or a read error: nothing more is read either way
    if (const void* stop = std::memchr(buffer_.get(), kEndOfFile, n)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_.get());
        atEnd_ = true;
    }
    if (atEnd_ && std::ferror(file_))
        readError_ = true;
    return end_ > 0;
}

bool CTextFile::ReadLine(std::string& line) {
    line.clear();
    bool extracted = false;
    for (;;) {
        if (begin_ == end_ && !Fill())
            break;
        const char* start = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const void* lf = std::memchr(start, '\n', available);
        if (lf != nullptr) {
            const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            line.append(start, n);
            begin_ += n + 1;
            // CR LF reads as LF; the CR may have come with the previous buffer.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.append(start, available);
        begin_ = end_;
        extracted = true;
    }
    if (readError_) {
        line.clear();
        return false;
    }
    return extracted;
}

#endif

} // namespace platform
