// The output's temporary file: only the program's own file is given the output's permissions and
// renamed over it.
#include "cli/output/OutputFile.h"

#include <gtest/gtest.h>

#include <cstdio>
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

} // namespace
