// Helpers of the progsim end-to-end suite: scratch directories, files, the
// progsim program as a subprocess, and byte comparisons that say where they
// differ.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nand/nand_device.h"
#include "progsim.h"

namespace progsimtest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// the object.
class ScratchDir {
public:
    ScratchDir() {
        static int serial = 0;
        path_ = fs::temp_directory_path() /
                ("progsim_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }

private:
    fs::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::trunc);
    f << text;
}

// Empty when equal; otherwise the first differing offset with both bytes.
inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                   size_t base = 0) {
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i)
        if (got[i] != want[i]) {
            char s[96];
            std::snprintf(s, sizeof s, "offset 0x%zX: got 0x%02X, expected 0x%02X", base + i, got[i], want[i]);
            return s;
        }
    if (got.size() != want.size())
        return "sizes differ: got " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    return "";
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

// The last n lines.
inline std::vector<std::string> Tail(const std::string& text, size_t n) {
    std::vector<std::string> l = Lines(text);
    if (l.size() > n) l.erase(l.begin(), l.end() - long(n));
    return l;
}

// progsim in-process.
struct InProcess {
    int status = -1;
    std::string out;
    std::string err;
};
inline InProcess RunInProcess(const std::vector<std::string>& args,
                              const progsim::JobHooks& hooks = progsim::JobHooks()) {
    std::ostringstream out, err;
    InProcess r;
    r.status = progsim::Main(args, out, err, hooks);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// progsim as a user runs it: the program, its exit status and both streams.
struct Subprocess {
    int status = -1;
    std::string out;
    std::string err;
};
inline std::string Quote(const std::string& a) {
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
inline Subprocess RunProgsim(const std::vector<std::string>& args) {
    ScratchDir tmp;
    std::string cmd;
    const std::string emulator = PROGSIM_EMULATOR;
    if (!emulator.empty()) cmd = emulator + " ";
    cmd += Quote(PROGSIM_BINARY);
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " >" + Quote(tmp / "out") + " 2>" + Quote(tmp / "err");
    Subprocess r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadText(tmp / "out");
    r.err = ReadText(tmp / "err");
    return r;
}

// A small part of the built-in family keeps every job quick.
inline std::vector<std::string> Small(std::vector<std::string> args) {
    args.insert(args.begin(), {"--geometry", "64x8"});
    return args;
}

// The part of Small(): 64 blocks of 8 pages.
inline sim::NandGeometry SmallGeometry() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 64;
    g.pagesPerBlock = 8;
    return g;
}

}  // namespace progsimtest
