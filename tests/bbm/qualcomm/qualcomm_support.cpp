#include "qualcomm_support.h"

namespace qcomtest {

std::vector<bbmtest::Feature> QmpFeatures(const std::vector<Part>& parts, int first, int count) {
    std::vector<bbmtest::Feature> f;
    for (int k = 0; k < count; ++k) {
        const Part p = size_t(k) < parts.size() ? parts[size_t(k)] : kNotUsed;
        const std::string n = "QMP Partition " + std::to_string(first + k) + " ";
        f.push_back({n + "Start", p.start});
        f.push_back({n + "End", p.end});
        f.push_back({n + "Length", p.len});
    }
    return f;
}

std::string FlaggedRanges(const sim::SimHost& host, uint32_t blocks, uint32_t map) {
    std::string out;
    for (uint32_t b = 0; b < blocks;) {
        if (!host.BlockUsage(map, b)) {
            ++b;
            continue;
        }
        uint32_t e = b;
        while (e + 1 < blocks && host.BlockUsage(map, e + 1)) ++e;
        if (!out.empty()) out += " ";
        out += std::to_string(b) + "-" + std::to_string(e);
        b = e + 1;
    }
    return out;
}

std::vector<uint8_t> CodeBytes(const uint16_t* codes, size_t n) {
    std::vector<uint8_t> v;
    for (size_t k = 0; codes && k < n; ++k) {
        v.push_back(uint8_t(codes[k] >> 8));
        v.push_back(uint8_t(codes[k]));
    }
    return v;
}

std::vector<uint8_t> CodeBytes(const std::vector<uint16_t>& codes) { return CodeBytes(codes.data(), codes.size()); }

std::vector<uint16_t> Codes(size_t n, const std::vector<std::pair<size_t, uint16_t>>& set) {
    std::vector<uint16_t> v(n, 0);
    for (const auto& [i, c] : set) v.at(i) = c;
    return v;
}

std::vector<std::string> DestructorLines(const bbmtest::SchemeBench& bench) {
    std::vector<std::string> out;
    for (const std::string& l : bench.ConsoleLines()) {
        const auto ends = [&l](const std::string& tail) {
            return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (ends("dtor") || ends("Destruct()")) out.push_back(l);
    }
    return out;
}

}  // namespace qcomtest
