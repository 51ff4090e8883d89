// The debug console: kept per kernel for tests, optionally echoed.
#include <cstdio>

#include "os/kernel_internal.h"

namespace sim {

int Kernel::Print(const char* text, size_t len) {
    std::lock_guard<std::mutex> lk(console_mu_);
    console_.append(text, len);
    ++console_writes_;
    if (echo_) {
        std::fwrite(text, 1, len, stdout);
        std::fflush(stdout);
    }
    console_cv_.notify_all();
    return int(len);
}

std::string Kernel::ConsoleText() const {
    std::lock_guard<std::mutex> lk(console_mu_);
    return console_;
}

std::vector<std::string> Kernel::ConsoleLines() const {
    std::lock_guard<std::mutex> lk(console_mu_);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < console_.size()) {
        size_t end = console_.find('\n', start);
        if (end == std::string::npos) end = console_.size();
        lines.push_back(console_.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

uint64_t Kernel::ConsoleWrites() const {
    std::lock_guard<std::mutex> lk(console_mu_);
    return console_writes_;
}

void Kernel::ClearConsole() {
    std::lock_guard<std::mutex> lk(console_mu_);
    console_.clear();
}

void Kernel::SetEcho(bool on) {
    std::lock_guard<std::mutex> lk(console_mu_);
    echo_ = on;
}

bool Kernel::WaitForConsole(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lk(console_mu_);
    return console_cv_.wait_for(lk, timeout, [&] { return console_.find(text) != std::string::npos; });
}

}  // namespace sim
