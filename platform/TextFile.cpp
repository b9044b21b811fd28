#include "TextFile.h"

#include <cstdint>
#include <cstring>
#include <new>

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

constexpr std::size_t kFirstBlock = 1 << 16;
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
    return true;
}

void CTextFile::ReadAll(CTextBytes& text) {
    text.bytes_.reset();
    text.size_ = 0;
    constexpr std::size_t kPadding = CTextBytes::kPadding;
    constexpr std::size_t kLargest = (SIZE_MAX - kPadding) / 2;
    // With the size known the file comes in one read into a block of its size; the one byte more
    // shows whether it grew meanwhile, and a file that did, or whose size is unknown, doubles it.
    std::size_t capacity = kFirstBlock;
    if (sizeHint_ > 0 && sizeHint_ < kLargest)
        capacity = static_cast<std::size_t>(sizeHint_) + 1;
    std::unique_ptr<char[]> bytes(new char[capacity + kPadding]);
    std::size_t size = 0;
    while (file_ != nullptr) {
        char* const start = bytes.get() + size;
        const std::size_t n = std::fread(start, 1, capacity - size, file_);
        if (const void* stop = std::memchr(start, kEndOfFile, n)) {
            size = static_cast<std::size_t>(static_cast<const char*>(stop) - bytes.get());
            break;
        }
        size += n;
        if (size < capacity)
            break; // the end of the file or a read error: nothing more is read either way
        if (capacity > kLargest)
            throw std::bad_alloc();
        capacity *= 2;
        std::unique_ptr<char[]> grown(new char[capacity + kPadding]);
        std::memcpy(grown.get(), bytes.get(), size);
        bytes = std::move(grown);
    }
    if (file_ != nullptr && std::ferror(file_)) {
        // The line the error cut short is not a line.
        while (size > 0 && bytes[size - 1] != '\n')
            --size;
    }
    std::memset(bytes.get() + size, 0, kPadding);
    text.bytes_ = std::move(bytes);
    text.size_ = size;
}

#endif

} // namespace platform
