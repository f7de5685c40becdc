/*
 * Checks that a write either replaces a file as a whole or leaves everything as it was, and that
 * reading accepts regular files only. Each test works in its own TempDir, calls the store's
 * functions and then inspects the disk itself: contents, mode and a listing of the directory,
 * which would show a forgotten temporary file. Failures are brought about by a file size limit,
 * unusable paths and a read-only directory.
 */
#include "store/atomic_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace driftwell::store {
namespace {

namespace fs = std::filesystem;
using support::TempDir;

// A directory is listed in no fixed order, so the names are sorted to be comparable.
std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t permissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Keeps the permission bits and drops the file type: 0100644 becomes 0644.
    return info.st_mode & 07777;
}

TEST(AtomicFile, WritesNewFileAndReplacesKeepingItsMode) {
    TempDir dir;
    const std::string path = dir.filePath("out.json");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "first", &error)) << error;
    EXPECT_EQ(dir.readFile("out.json"), "first");
    EXPECT_EQ(permissionsOf(path), 0644u);

    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(writeFileAtomically(path, std::string(100000, 'x'), &error)) << error;
    EXPECT_EQ(dir.readFile("out.json"), std::string(100000, 'x'));
    // A new file got 0644 above, so 0600 here shows that the replaced file's mode was carried
    // over.
    EXPECT_EQ(permissionsOf(path), 0600u);

    ASSERT_TRUE(writeFileAtomically(path, "", &error)) << error;
    EXPECT_EQ(dir.readFile("out.json"), "");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.json"});
}

TEST(AtomicFile, FailedWriteLeavesOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.writeFile("out.json", "old contents");
    const std::string big(256 * 1024, 'n');
    std::string error;
    {
        // The 256 KiB write runs into this limit after 4 KiB. The block lifts the limit again
        // before the checks.
        support::ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(writeFileAtomically(path, big, &error));
    }
    EXPECT_NE(error.find("Failed to write"), std::string::npos) << error;
    EXPECT_NE(error.find("0x"), std::string::npos) << error;
    EXPECT_EQ(dir.readFile("out.json"), "old contents");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.json"});
}

TEST(AtomicFile, FailuresThatDoNotDependOnPermissions) {
    TempDir dir;
    dir.writeFile("target/inside", "kept");
    dir.writeFile("plain", "a regular file");
    struct Case {
        const char* label;
        std::string path;
    };
    const Case cases[] = {
        {"target is a non-empty directory", dir.filePath("target")},
        {"parent is a regular file", dir.filePath("plain/out.json")},
        {"parent does not exist", dir.filePath("missing/out.json")},
        {"empty path", ""},
        {"path ends in a slash", dir.filePath("dir/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(writeFileAtomically(c.path, "new", &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(dir.readFile("target/inside"), "kept");
    EXPECT_EQ(dir.readFile("plain"), "a regular file");
    // The listing also shows that no missing parent was created: neither "missing" nor "dir"
    // appears.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"plain", "target"}));
    EXPECT_EQ(entriesOf(dir.filePath("target")), std::vector<std::string>{"inside"});
}

TEST(AtomicFile, ReadOnlyDirectoryFailsForOrdinaryUsers) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "directory permissions do not bind root; covered by the other failures";
    }
    TempDir dir;
    const std::string path = dir.writeFile("locked/out.json", "old");
    ASSERT_EQ(::chmod(dir.filePath("locked").c_str(), 0555), 0);
    std::string error;
    EXPECT_FALSE(writeFileAtomically(path, "new", &error));
    EXPECT_EQ(dir.readFile("locked/out.json"), "old");
}

TEST(AtomicFile, ReadsOnlyRegularFiles) {
    TempDir dir;
    // The length 3 keeps the zero byte, so reading must not stop at it.
    dir.writeFile("data", std::string("a\0b", 3));
    EXPECT_EQ(readFileContents(dir.filePath("data")), std::string("a\0b", 3));
    dir.writeFile("empty", "");
    // An empty file gives an empty string, which differs from the nullopt of a failed read.
    EXPECT_EQ(readFileContents(dir.filePath("empty")), "");

    ASSERT_EQ(::mkfifo(dir.filePath("fifo").c_str(), 0644), 0);
    // None of these is a regular file: nothing at all, a directory and a FIFO.
    const std::string unreadable[] = {dir.filePath("missing"), dir.path(), dir.filePath("fifo")};
    for (const auto& path : unreadable) {
        SCOPED_TRACE(path);
        std::string error;
        // A FIFO without a writer must not block the reader.
        EXPECT_EQ(readFileContents(path, &error), std::nullopt);
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace driftwell::store
