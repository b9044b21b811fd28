// The output's temporary file: only the program's own file is given the output's permissions and
// renamed over it.
#include "cli/output/OutputFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Folder() {
    std::string folder = ::testing::TempDir() + "/elta-output-XXXXXX";
    return ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(OutputFile, ALinkPutInPlaceOfTheTemporaryFileIsNotFollowed) {
    const std::string folder = Folder();
    ASSERT_FALSE(folder.empty());
    const std::string other = folder + "/other";
    std::FILE* file = std::fopen(other.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("another file\n", file);
    std::fclose(file);
    ASSERT_EQ(::chmod(other.c_str(), 0600), 0);

    const std::string out = folder + "/out.gpkg";
    {
        cli::COutputFile output;
        ASSERT_TRUE(output.Open(out)) << output.Error();
        // What a writer that removes the file and makes it anew by name could find there instead.
        const std::string temporary = output.Path();
        ASSERT_EQ(::unlink(temporary.c_str()), 0);
        ASSERT_EQ(::symlink(other.c_str(), temporary.c_str()), 0);
        EXPECT_FALSE(output.Commit(0));
        EXPECT_FALSE(output.Error().empty());
        ::unlink(temporary.c_str());
    }
    EXPECT_EQ(ModeOf(other), 0600u);
    struct stat info {};
    EXPECT_NE(::lstat(out.c_str(), &info), 0) << "the output became the link";
    ::unlink(other.c_str());
    ::rmdir(folder.c_str());
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An output large enough for the early writeback, over an earlier file whose cached pages are
// dropped meanwhile: the earlier file stays whole until the commit, and the new one is whole after it.
TEST(OutputFile, AReplacedFileStaysWholeUntilALargeOutputIsCommitted) {
    const std::string folder = Folder();
    ASSERT_FALSE(folder.empty());
    const std::string out = folder + "/out.dxf";
    const std::string earlier(3 << 20, 'e');
    {
        std::ofstream file(out, std::ios::binary);
        file << earlier;
    }
    std::string block(1 << 20, ' ');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i % 23);
    const int blocks = 40;
    for (const bool commit : {false, true}) {
        {
            cli::COutputFile output;
            ASSERT_TRUE(output.Open(out)) << output.Error();
            for (int b = 0; b < blocks; ++b)
                output.Stream().write(block.data(), static_cast<std::streamsize>(block.size() - b));
            output.Stream() << "end";
            EXPECT_EQ(Contents(out), earlier);
            if (commit) {
                EXPECT_TRUE(output.Commit(0)) << output.Error();
            }
        }
        const std::string written = Contents(out);
        if (!commit) {
            EXPECT_EQ(written, earlier);
            continue;
        }
        ASSERT_EQ(written.size(), blocks * block.size() - blocks * (blocks - 1) / 2 + 3);
        std::size_t at = 0;
        for (int b = 0; b < blocks; ++b) {
            ASSERT_EQ(written.compare(at, block.size() - b, block, 0, block.size() - b), 0) << b;
            at += block.size() - b;
        }
        EXPECT_EQ(written.substr(at), "end");
    }
    ::unlink(out.c_str());
    ::rmdir(folder.c_str());
}

} // namespace
