/*
 * Reads, maps, replaces, locks and probes files through POSIX calls, and reports failures as
 * UsageError with the caller's `what`, the path and the reason. The readers share one route:
 * OpenRegular opens and measures the file, and the bytes are then read or mapped through that same
 * descriptor. New names come from MakeTemp, whose exclusive create finds a free one, and
 * ReplaceFile renames the finished file over its target. ReplaceFile, RemoveFile and
 * RenameDirectory each end by counting one store operation for the kill hook; the counters are
 * plain globals, so these calls belong on one thread.
 */
#include "file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "options.h"

namespace progsim {

namespace fs = std::filesystem;

namespace {

// The save runs on the job's host thread only.
uint64_t gKillAfter = 0;
// Stays still while gKillAfter is 0, since the test below stops before the increment.
uint64_t gStoreOps = 0;

// Called after the operation succeeded: with a limit of 3, the third replacement, removal or
// rename is done before the signal is sent.
void CountStoreOperation() {
    if (gKillAfter && ++gStoreOps >= gKillAfter) ::kill(::getpid(), SIGKILL);
}

// Reads errno as it is now, so it has to be called before a close or unlink that may change it.
std::string Reason() { return std::strerror(errno); }
std::string NoReader() { return "a FIFO without a reader"; }

// Closes the descriptor when it goes.
struct Fd {
    // -1 means none. Whoever closes by hand puts -1 back, or the destructor would close the number
    // a second time.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// A temporary name in `dir` for `name` that nothing there has: `make` (an
// exclusive create) is tried on "PREFIX<pid>-<n>-NAME" for n = 0, 1, ...
// until it does not fail with EEXIST. Answers the path, or empty with errno
// set when `make` failed otherwise.
template <typename Make>
std::string MakeTemp(const fs::path& dir, const std::string& name, Make&& make) {
    // Each type of `make` instantiates its own counter, so two makers may reach the same number;
    // the exclusive create then answers EEXIST and the next number is tried.
    static std::atomic<uint32_t> next{0};  // 32 bits: lock-free on every host
    const std::string head = std::string(kTempPrefix) + std::to_string(::getpid()) + "-";
    for (;;) {
        const std::string path = (dir / (head + std::to_string(next++) + "-" + name)).string();
        if (make(path)) return path;
        // Relies on `make` leaving errno as its system call set it.
        if (errno != EEXIST) return "";
    }
}

}  // namespace

// Also starts the count afresh, so `n` counts from this call on.
void KillAfterStoreFileOperations(uint64_t n) {
    gStoreOps = 0;
    gKillAfter = n;
}

// Looks at the name without opening it. The readers check again on their descriptor, since the
// name may stand for another file by then.
uint64_t RegularFileSize(const std::string& path, const std::string& what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw UsageError("cannot read " + what + " " + path + ": " + Reason());
    if (!S_ISREG(st.st_mode)) throw UsageError("cannot read " + what + " " + path + ": not a regular file");
    return uint64_t(st.st_size);
}

namespace {

// Opens the regular file for reading and answers its size, `expected` when
// given (another size throws).
uint64_t OpenRegular(Fd& f, const std::string& path, const std::string& what, std::optional<uint64_t> expected) {
    // O_NONBLOCK: a FIFO put there meanwhile must not hang the open.
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) throw UsageError("cannot read " + what + " " + path + ": " + Reason());
    struct stat st {};
    // Asks the open descriptor, not the name, so type and size belong to the very file that is
    // read afterwards.
    if (::fstat(f.fd, &st) != 0) throw UsageError("cannot read " + what + " " + path + ": " + Reason());
    if (!S_ISREG(st.st_mode)) throw UsageError("cannot read " + what + " " + path + ": not a regular file");
    const uint64_t size = uint64_t(st.st_size);
    if (expected && size != *expected)
        throw UsageError(what + " " + path + ": " + std::to_string(size) + " bytes, expected " +
                         std::to_string(*expected));
    return size;
}

// Reads exactly `size` bytes into `dst`; a file that turns out shorter or
// longer throws.
void ReadAll(const Fd& f, const std::string& path, const std::string& what, uint8_t* dst, size_t size) {
    size_t got = 0;
    // read() may deliver less than asked for, so it goes on until the size is reached or the file
    // ends.
    while (got < size) {
        const ssize_t n = ::read(f.fd, dst + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UsageError("cannot read " + what + " " + path + ": " + Reason());
        if (n == 0) break;
        got += size_t(n);
    }
    // One byte more is tried to notice growth. For a size of 100, a file cut to 60 leaves got at
    // 60 and one grown to 101 yields the extra byte; both throw.
    uint8_t extra;
    if (got != size || ::read(f.fd, &extra, 1) > 0)
        throw UsageError("cannot read " + what + " " + path + ": its size changed while it was read");
}

}  // namespace

std::vector<uint8_t> ReadRegularFile(const std::string& path, const std::string& what,
                                     std::optional<uint64_t> expected, size_t capacity, std::vector<uint8_t>* reuse) {
    Fd f;
    const uint64_t size = OpenRegular(f, path, what, expected);
    // Taken only after the open succeeded, so a file that is refused leaves the caller's vector
    // alone; a failure during the read does not.
    std::vector<uint8_t> bytes = reuse ? std::move(*reuse) : std::vector<uint8_t>();
    // Reserving before the resize makes do with one allocation: a file of 60 bytes with a capacity
    // of 100 gets room for 100 at once.
    bytes.reserve(std::max(capacity, static_cast<size_t>(size)));
    bytes.resize(static_cast<size_t>(size));
    ReadAll(f, path, what, bytes.data(), bytes.size());
    return bytes;
}

void ReadRegularFileInto(const std::string& path, const std::string& what, uint64_t expected, uint8_t* dst) {
    Fd f;
    // `f` is passed by reference and OpenRegular runs as an argument, so the descriptor is set by
    // the time ReadAll's body uses it.
    ReadAll(f, path, what, dst, size_t(OpenRegular(f, path, what, expected)));
}

MappedFile::MappedFile(const std::string& path, const std::string& what, uint64_t expected) {
    Fd f;
    size = size_t(OpenRegular(f, path, what, expected));
    // mmap() refuses a length of 0, so the empty file gets a message of its own.
    if (size == 0) throw UsageError(what + " " + path + " is empty");
    // The mapping outlives the descriptor, which Fd closes at the end of the constructor.
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, f.fd, 0);
    if (p == MAP_FAILED) throw UsageError("cannot read " + what + " " + path + ": " + Reason());
    data = static_cast<const uint8_t*>(p);
}

// Runs only for a mapping that succeeded: a constructor that throws has no destructor call after
// it.
MappedFile::~MappedFile() { ::munmap(const_cast<uint8_t*>(data), size); }

void ReplaceFile(const std::string& path, const void* data, size_t size, const std::string& what) {
    const fs::path target(path);
    fs::path temp;
    {
        Fd f;
        // The temporary file lies beside the target because rename() works only within one file
        // system.
        temp = MakeTemp(target.parent_path(), target.filename().string(), [&](const std::string& p) {
            f.fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return f.fd >= 0;
        });
        if (f.fd < 0) throw UsageError("cannot write " + what + " " + path + ": " + Reason());
        const uint8_t* p = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(f.fd, p + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes counts as a failure too, or the loop might never end.
            if (n <= 0) {
                const std::string why = n < 0 ? Reason() : "nothing written";
                ::unlink(temp.c_str());
                throw UsageError("cannot write " + what + " " + temp.string() + ": " + why);
            }
            done += size_t(n);
        }
        // Closed by hand because close() can still report a failed write, which Fd's destructor
        // would drop.
        if (::close(f.fd) != 0) {
            f.fd = -1;
            const std::string why = Reason();
            ::unlink(temp.c_str());
            throw UsageError("cannot write " + what + " " + temp.string() + ": " + why);
        }
        f.fd = -1;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = Reason();
        ::unlink(temp.c_str());
        throw UsageError("cannot write " + what + " " + path + ": " + why);
    }
    CountStoreOperation();
}

void RemoveFile(const std::string& path, const std::string& what) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw UsageError("cannot remove " + what + " " + path + ": " + Reason());
    // An absent file counts as an operation as well.
    CountStoreOperation();
}

std::string MakeTempDirectory(const std::string& dir, const std::string& name, const std::string& what) {
    const std::string made =
        MakeTemp(fs::path(dir), name, [](const std::string& p) { return ::mkdir(p.c_str(), 0777) == 0; });
    if (made.empty()) throw UsageError("cannot write " + what + " in " + dir + ": " + Reason());
    return made;
}

void RenameDirectory(const std::string& from, const std::string& to, const std::string& what) {
    // rename() replaces an empty directory and refuses one that holds
    // anything (ENOTEMPTY or EEXIST).
    if (::rename(from.c_str(), to.c_str()) != 0) throw UsageError("cannot create " + what + " " + to + ": " + Reason());
    CountStoreOperation();
}

bool DirectoryLock::Take(const std::string& dir, const std::string& what) {
    // Any lock held before is given up first, so after false or a throw the object holds none.
    if (fd_ >= 0) ::close(fd_);
    // Read-only: a store on a read-only copy is locked all the same.
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw UsageError("cannot lock " + what + " " + dir + ": " + Reason());
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Kept aside because close() may change errno before it is judged.
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        if (e == EWOULDBLOCK) return false;
        throw UsageError("cannot lock " + what + " " + dir + ": " + std::strerror(e));
    }
    return true;
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& o) noexcept {
    if (this != &o) {
        // The lock held so far is released before the other's is taken over; `o` is left with
        // none, so one object closes it.
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void CheckWritableFile(const std::string& path, const std::string& what) {
    struct stat st {};
    const std::string head = "cannot write " + what + " " + path + ": ";
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw UsageError(head + "it is a directory");
        Fd f;
        // Neither truncated nor waited on: a FIFO without a reader answers
        // ENXIO at once, and would hang the job's write at the end.
        f.fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (f.fd < 0) throw UsageError(head + (errno == ENXIO && S_ISFIFO(st.st_mode) ? NoReader() : Reason()));
        return;
    }
    if (errno != ENOENT) throw UsageError(head + Reason());
    Fd f;
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0) throw UsageError(head + Reason());
    ::unlink(path.c_str());
}

OutputFile::OutputFile(const std::string& path, const std::string& what)
    : head_("cannot write " + what + " " + path + ": ") {
    // O_NONBLOCK for the open only: a FIFO's reader may take its time.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd_ < 0) throw UsageError(head_ + (errno == ENXIO ? NoReader() : Reason()));
    // Back to blocking mode, or a write to a full pipe would fail with EAGAIN instead of waiting.
    const int flags = ::fcntl(fd_, F_GETFL);
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const std::string why = Reason();
        ::close(fd_);
        fd_ = -1;
        throw UsageError(head_ + why);
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw UsageError(head_ + (n < 0 ? Reason() : "nothing written"));
        p += n;
        size -= size_t(n);
    }
}

void OutputFile::Close() {
    const int fd = fd_;
    // Cleared before the close, so that the destructor does not close it again, even when this
    // throws.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) throw UsageError(head_ + Reason());
}

void CheckWritableDirectory(const std::string& dir, const std::string& what) {
    Fd f;
    const std::string probe = MakeTemp(fs::path(dir), "probe", [&](const std::string& p) {
        f.fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return f.fd >= 0;
    });
    if (f.fd < 0) throw UsageError("cannot write " + what + " " + dir + ": " + Reason());
    ::unlink(probe.c_str());
}

}  // namespace progsim
