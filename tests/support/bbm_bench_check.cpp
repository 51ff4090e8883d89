// The bench's checks: the layout invariant, image comparison, hex diffs and
// the table-row runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "support/bbm_bench.h"

namespace bbmtest {

namespace {

std::string SocketName(int s) { return "socket index " + std::to_string(s); }

std::string Hex2(uint8_t b) {
    char t[8];
    std::snprintf(t, sizeof t, "%02X", unsigned(b));
    return t;
}

std::string DumpRow(const std::vector<uint8_t>& v, size_t from) {
    std::string out;
    for (size_t k = from; k < from + 16 && k < v.size(); ++k) out += (k > from ? " " : "") + Hex2(v[k]);
    return out.empty() ? "(none)" : out;
}

}  // namespace

std::vector<std::string> LayoutViolations(const Geometry& g, const BadBlocks& bad, const Placement& placed,
                                          uint8_t mask, bool bad_blocks_may_be_programmed) {
    std::vector<std::string> out;
    for (int s = 0; s < 4; ++s) {
        if (!(mask & (1u << s))) continue;
        const std::set<uint32_t> badSet(bad[size_t(s)].begin(), bad[size_t(s)].end());
        std::map<uint32_t, uint32_t> owner;  // physical -> logical
        for (const auto& [logical, phys] : placed[size_t(s)]) {
            const std::string where = SocketName(s) + ": logical block " + std::to_string(logical) + " on block " +
                                      std::to_string(phys);
            if (phys >= g.dev_blocks) out.push_back(where + ", past the device's " + std::to_string(g.dev_blocks));
            if (!bad_blocks_may_be_programmed && badSet.count(phys)) out.push_back(where + ", a listed bad block");
            auto [it, fresh] = owner.emplace(phys, logical);
            if (!fresh) out.push_back(where + ", already holding logical block " + std::to_string(it->second));
        }
    }
    return out;
}

std::vector<std::string> LayoutViolations(const Geometry& g, const BadBlocks& bad, const ProgramRun& run,
                                          bool bad_blocks_may_be_programmed) {
    Placement placed;
    for (size_t s = 0; s < 4; ++s) placed[s] = run.sockets[s].placed;
    std::vector<std::string> out = LayoutViolations(g, bad, placed, run.mask, bad_blocks_may_be_programmed);
    for (int s = 0; s < 4; ++s)
        for (const std::string& f : run.sockets[size_t(s)].faults) out.push_back(SocketName(s) + ": " + f);
    return out;
}

std::vector<std::string> ImageMismatches(SchemeBench& bench, const ProgramRun& run) {
    std::vector<std::string> out;
    const Geometry& g = bench.geometry();
    for (int s = 0; s < 4; ++s) {
        const SocketImage& si = run.sockets[size_t(s)];
        for (const auto& [logical, phys] : si.placed) {
            for (uint32_t p = 0; p < g.pages_per_blk; ++p) {
                const std::vector<uint8_t>* got = si.Page(g, phys, p);
                if (!got) continue;
                std::vector<uint8_t> want = bench.ImagePage(logical, p);
                want.resize(std::min(want.size(), got->size()));
                const std::string d = HexDiff(*got, want);
                if (!d.empty())
                    out.push_back(SocketName(s) + ": block " + std::to_string(phys) + " page " + std::to_string(p) +
                                  " (logical " + std::to_string(logical) + "):\n" + d);
                if (out.size() >= 8) return out;
            }
        }
    }
    return out;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    int nibbles = 0;
    unsigned cur = 0;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            ADD_FAILURE() << "FromHex: '" << c << "' is not a hex digit in \"" << hex << "\"";
            return out;
        }
        cur = cur * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        if (++nibbles == 2) {
            out.push_back(uint8_t(cur));
            nibbles = 0;
            cur = 0;
        }
    }
    if (nibbles) ADD_FAILURE() << "FromHex: odd number of digits in \"" << hex << "\"";
    return out;
}

std::string HexDiff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got == want) return "";
    std::string out;
    if (got.size() != want.size())
        out += "size: got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) + "\n";
    const size_t n = std::min(got.size(), want.size());
    size_t first = n, shown = 0, total = 0;
    for (size_t k = 0; k < n; ++k) {
        if (got[k] == want[k]) continue;
        if (first == n) first = k;
        ++total;
        if (shown < 16) {
            char line[64];
            std::snprintf(line, sizeof line, "  offset 0x%04zX: got 0x%s, want 0x%s\n", k, Hex2(got[k]).c_str(),
                          Hex2(want[k]).c_str());
            out += line;
            ++shown;
        }
    }
    if (total > shown) out += "  ... " + std::to_string(total - shown) + " more differing bytes\n";
    if (first == n) first = n;  // only the sizes differ: show the row where the shorter ends
    const size_t row = first / 16 * 16;
    char head[32];
    std::snprintf(head, sizeof head, "  row 0x%04zX\n", row);
    out += head;
    out += "    got : " + DumpRow(got, row) + "\n";
    out += "    want: " + DumpRow(want, row) + "\n";
    return out;
}

std::string Join(const std::vector<std::string>& lines) {
    constexpr size_t kShown = 24;
    std::string out;
    for (size_t k = 0; k < lines.size() && k < kShown; ++k) out += lines[k] + "\n";
    if (lines.size() > kShown) out += "... and " + std::to_string(lines.size() - kShown) + " more\n";
    return out;
}

// ---- Table rows -------------------------------------------------------------

namespace {

// Runs one stage; false when a host error ended it.
template <class F>
bool Stage(sim::SimHost& host, F&& f) {
    return !host.Call(std::forward<F>(f)).Raised();
}

void CheckLogOrder(const std::vector<std::string>& log, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& line : want) {
        auto it = std::find(log.begin() + long(at), log.end(), line);
        if (it == log.end()) {
            ADD_FAILURE() << "event-log line missing (or out of order): \"" << line << "\"\nevent log:\n" << Join(log);
            return;
        }
        at = size_t(it - log.begin()) + 1;
    }
}

std::string PhysText(const std::array<uint32_t, 4>& p) {
    return "{" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + "}";
}

}  // namespace

void RunCase(const SchemeCase& c) {
    SCOPED_TRACE("case \"" + c.name + "\": scheme " + std::to_string(c.scheme) + ", " + c.geo.Describe());
    SchemeBench bench(c.geo);
    sim::SimHost& host = bench.host();
    bench.SetFeatures(c.features);
    bench.SetActiveSockets(c.sockets);
    if (c.refuse_dut_errors) host.RefuseDutErrors(c.refuse_dut_errors);
    for (uint32_t b : c.unused_blocks) host.SetBlockUsageFlag(1, b, false);

    bool ok = Stage(host, [&] { bench.Build(c.scheme); });
    if (ok && !bench.scheme()) {
        ADD_FAILURE() << "Construct answered null";
        return;
    }
    bool refused = false;
    if (ok) ok = Stage(host, [&] { refused = bench.PowerUp(c.bad); });
    if (ok && c.power_up_refused) {
        EXPECT_EQ(refused, *c.power_up_refused) << "BadBlocksReadNotify answer";
    }
    if (ok && c.failed_sockets) {
        EXPECT_EQ(unsigned(host.FailedSocketMask()), unsigned(*c.failed_sockets)) << "failed sockets";
    }
    if (ok && c.prog_blocks) {
        EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), *c.prog_blocks) << "NumBlocksProgGet";
    }
    if (ok && c.read_blocks) {
        EXPECT_EQ(bench.scheme()->NumBlocksReadGet(), *c.read_blocks) << "NumBlocksReadGet";
    }
    for (const auto& [logical, want] : c.translations) {
        if (!ok) break;
        std::array<uint32_t, 4> got{};
        ok = Stage(host, [&] { got = bench.Translate(logical); });
        if (ok) {
            EXPECT_EQ(got, want) << "logical block " << logical << " lands on " << PhysText(got) << ", want "
                                 << PhysText(want);
        }
    }
    if (ok && !refused) {
        if (c.pages) {
            ProgramRun run;
            ok = Stage(host, [&] { run = bench.Program(c.window_blocks); });
            if (ok) {
                const std::vector<std::string> v =
                    LayoutViolations(c.geo, bench.bad_blocks(), run, c.bad_blocks_may_be_programmed);
                EXPECT_TRUE(v.empty()) << "layout invariant:\n" << Join(v);
                if (c.pages_from_image) {
                    const std::vector<std::string> m = ImageMismatches(bench, run);
                    EXPECT_TRUE(m.empty()) << "pages that do not hold their image page:\n" << Join(m);
                }
            }
        } else {
            Placement placed;
            const uint8_t mask = host.ActiveSocketMask();
            ok = Stage(host, [&] { placed = bench.TranslateAll(); });
            if (ok) {
                const std::vector<std::string> v =
                    LayoutViolations(c.geo, bench.bad_blocks(), placed, mask, c.bad_blocks_may_be_programmed);
                EXPECT_TRUE(v.empty()) << "layout invariant:\n" << Join(v);
            }
        }
    }

    const std::vector<sim::HostException> raised = host.Exceptions();
    EXPECT_EQ(raised.size(), c.errors.size()) << "host errors raised";
    for (size_t k = 0; k < raised.size() && k < c.errors.size(); ++k) {
        EXPECT_EQ(raised[k].code, c.errors[k].code) << "error " << k << ": " << raised[k].what();
        if (!c.errors[k].message.empty()) {
            EXPECT_EQ(raised[k].message, c.errors[k].message) << "error " << k;
        }
    }
    if (raised.size() > c.errors.size())
        for (size_t k = c.errors.size(); k < raised.size(); ++k) ADD_FAILURE() << "unexpected " << raised[k].what();

    CheckLogOrder(host.EventLog(), c.log_lines);
    if (!c.dut_errors.empty()) {
        std::vector<std::pair<uint8_t, uint32_t>> got;
        for (const sim::DutError& e : host.DutErrors()) got.emplace_back(e.mask, e.code);
        EXPECT_EQ(got, c.dut_errors) << "socket failures (mask, code)";
    }
    EXPECT_TRUE(host.Faults().empty()) << "host faults:\n" << Join(host.Faults());
    bench.Destroy();
    EXPECT_TRUE(host.OutstandingBuffers().empty()) << host.OutstandingBuffers().size()
                                                   << " host buffers not given back";
}

}  // namespace bbmtest
