// progsim's file handling: input read only from regular files and bounded
// by their size, output checked before a job starts, and store files
// replaced whole (written under a temporary name, then renamed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace progsim {

// The size of the regular file at `path`. Throws UsageError naming `what`
// with the system's reason when it cannot be looked at, or when it is not a
// regular file (a device, a FIFO, a directory), since such a file has no
// size to bound its read.
uint64_t RegularFileSize(const std::string& path, const std::string& what);

// The whole regular file, `expected` bytes when given (another size throws).
// The read is bounded by the size found first; a file that changes size
// while read throws too.
// `capacity`: room the caller will grow the bytes to, taken at once.
// `reuse`: a vector whose storage the bytes take (the bytes it held up to
// the file's size are not cleared first, only read over).
std::vector<uint8_t> ReadRegularFile(const std::string& path, const std::string& what,
                                     std::optional<uint64_t> expected = std::nullopt, size_t capacity = 0,
                                     std::vector<uint8_t>* reuse = nullptr);
// The same into `expected` bytes at `dst`, which the caller need not have
// initialised.
void ReadRegularFileInto(const std::string& path, const std::string& what, uint64_t expected, uint8_t* dst);

// A regular file of `expected` bytes (at least one) mapped read-only, its
// pages laid in at once; unmapped when it goes. Nothing past its size is
// read. Throws UsageError as ReadRegularFile does.
struct MappedFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    MappedFile(const std::string& path, const std::string& what, uint64_t expected);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
};

// Replaces the file at `path` by `size` bytes at `data`: written to a
// temporary name in the same directory, then renamed over it, so that a
// process killed meanwhile leaves either the old file or the new one.
// Throws UsageError with the system's reason.
void ReplaceFile(const std::string& path, const void* data, size_t size, const std::string& what);
// Removes the file (absent is fine). Throws UsageError with the reason.
void RemoveFile(const std::string& path, const std::string& what);
// Temporary names start with this, then the process id and a number that no
// file there has yet, so that neither another process nor a file left by
// one killed earlier is ever written over: "PREFIX123-0-NAME".
constexpr const char* kTempPrefix = ".progsim-tmp-";
// Makes a new directory of such a name in `dir` for `name` and answers its
// path. Throws UsageError with the reason.
std::string MakeTempDirectory(const std::string& dir, const std::string& name, const std::string& what);
// Renames the directory `from` to `to`, which must not exist or be an empty
// directory (one holding anything is never replaced). Throws UsageError
// with the reason.
void RenameDirectory(const std::string& from, const std::string& to, const std::string& what);

// An exclusive advisory lock (flock) on a directory, held while the object
// lives; the lock goes with the process, so a killed job leaves none.
class DirectoryLock {
public:
    DirectoryLock() = default;
    // False when another open of the directory (in any process) holds it.
    // Throws UsageError with the reason when the directory cannot be opened
    // or locked for another reason.
    bool Take(const std::string& dir, const std::string& what);
    ~DirectoryLock();
    DirectoryLock(DirectoryLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    DirectoryLock& operator=(DirectoryLock&& o) noexcept;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    int fd_ = -1;
};

// Checks that `path` can be written: an existing file is opened for writing
// (not truncated), a new one is created and removed again, a directory and
// a FIFO without a reader are refused. Throws UsageError
// "cannot write WHAT PATH: REASON".
void CheckWritableFile(const std::string& path, const std::string& what);
// An output the job writes over (the report, the read-out): created or
// truncated, and never waited on when opened, so that a FIFO without a
// reader is refused rather than hanging the job. Throws UsageError
// "cannot write WHAT PATH: REASON".
class OutputFile {
public:
    OutputFile(const std::string& path, const std::string& what);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void Write(const void* data, size_t size);
    void Close();  // reports a failed close; the destructor closes silently

private:
    int fd_ = -1;
    std::string head_;  // "cannot write WHAT PATH: "
};

// Checks that files can be created in the directory `dir` (one is created
// and removed again). Throws UsageError with the reason.
void CheckWritableDirectory(const std::string& dir, const std::string& what);

// Test hook: the process kills itself (SIGKILL) once this many store file
// operations (replacements, removals and directory renames) have completed.
// 0: never.
void KillAfterStoreFileOperations(uint64_t n);

}  // namespace progsim
