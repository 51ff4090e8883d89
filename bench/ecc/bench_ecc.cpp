// Throughput of the ECC engines on 512-byte and 2080-byte blocks, with the
// Reed-Solomon encoder of libfec on the same field (x^9 + x^4 + 1, roots
// alpha^1..alpha^8) when it is installed.
//
// Codes whose length is below a 2080-byte block (GF(2^9) and GF(2^13)) take
// it as four 520-byte sectors. MB/s counts data bytes, 10^6 per MB.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bbm/ecc/Monahans_BCH.h"
#include "bbm/ecc/hamming_ecc.h"
#include "bbm/ecc/sector_codes.h"

#ifdef ZORV_HAVE_LIBFEC
extern "C" {
#include <fec.h>
}
#endif

namespace {

volatile uint32_t g_sink;

// Runs fn until 0.25 s have passed; answers MB/s for bytes per call.
double Measure(const std::function<void()>& fn, size_t bytes) {
    using Clock = std::chrono::steady_clock;
    fn();  // warm-up: first use builds the code tables
    long calls = 0;
    auto start = Clock::now();
    double seconds = 0;
    long batch = 1;
    while (seconds < 0.25) {
        for (long i = 0; i < batch; ++i) fn();
        calls += batch;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (batch < (1L << 20)) batch *= 2;
    }
    return double(calls) * double(bytes) / seconds / 1e6;
}

void Row(const char* name, double mbs_512, double mbs_2080) {
    auto cell = [](double v) {
        static char buf[2][32];
        static int i = 0;
        i ^= 1;
        if (v < 0)
            std::snprintf(buf[i], sizeof buf[i], "%12s", "-");
        else
            std::snprintf(buf[i], sizeof buf[i], "%12.1f", v);
        return buf[i];
    };
    std::printf("%-50s %s %s\n", name, cell(mbs_512), cell(mbs_2080));
}

// 9-bit symbols of bytes, least significant bit first (the sector code's cut).
std::vector<uint16_t> Symbols9(const uint8_t* bytes, size_t n) {
    std::vector<uint16_t> s((n * 8 + 8) / 9, 0);
    for (size_t j = 0; j < n * 8; ++j)
        if ((bytes[j / 8] >> (j % 8)) & 1) s[j / 9] = uint16_t(s[j / 9] | (1u << (j % 9)));
    return s;
}

}  // namespace

int main() {
    std::mt19937 rng(2080);
    std::vector<uint8_t> block(2080);
    for (auto& b : block) b = uint8_t(rng());
    const uint8_t* d = block.data();
    uint8_t out[64];

    std::printf(
        "ECC engines, data MB/s (2080-byte blocks of the GF(2^9) and GF(2^13) codes as "
        "4 x 520 bytes)\n\n");
    std::printf("%-50s %12s %12s\n", "engine", "512 B", "2080 B");

    // --- Hamming (bit-address parity) ---
    Row("address-parity core (AddressParityOf)",
        Measure([&] { g_sink = g_sink + AddressParityOf(d, 512).odd_addresses; }, 512),
        Measure([&] { g_sink = g_sink + AddressParityOf(d, 2080).odd_addresses; }, 2080));
    Row("EccGen3 (3-byte sector code)",
        Measure(
            [&] {
                EccGen3(d, false);
                g_sink = g_sink + ecc_gen[0];
            },
            512),
        -1);
    Row("make_ecc_512 (word order)",
        Measure(
            [&] {
                make_ecc_512(d);
                g_sink = g_sink + ecc_gen[0];
            },
            512),
        -1);
    Row("EccGen_IMI6B (16-bit bit planes)",
        Measure(
            [&] {
                EccGen_IMI6B(reinterpret_cast<const uint16_t*>(d), out);
                g_sink = g_sink + out[8];
            },
            512),
        -1);

    // --- Binary BCH ---
    const BCH& bch = BootRomBchGet();
    Row("BCH GF(2^15) t=16, table-driven (CalBootRomEcc)",
        Measure(
            [&] {
                bch.TableEncoder().Encode(d, 512, out);
                g_sink = g_sink + out[0];
            },
            512),
        Measure(
            [&] {
                CalBootRomEcc(d, out);
                g_sink = g_sink + out[0];
            },
            2080));
    {
        std::vector<int> msg(BCH::kCodeBits), rem(BCH::kParityBits);
        Row("BCH GF(2^15) t=16, bit-serial (BCH::encode)", -1,
            Measure(
                [&] {
                    for (int i = 0; i < 2080; ++i)
                        for (int j = 0; j < 8; ++j)
                            msg[size_t(16879 - 8 * i - j)] = (d[i] >> j) & 1;
                    bch.encode(msg.data(), rem.data());
                    g_sink = g_sink + uint32_t(rem[0]);
                },
                2080));
    }
    Row("BCH GF(2^13) t=8 (Bch8SectorParity)",
        Measure(
            [&] {
                Bch8SectorParity(d, out);
                g_sink = g_sink + out[0];
            },
            512),
        Measure(
            [&] {
                for (int s = 0; s < 4; ++s) Bch8SectorCode().Encode(d + 520 * s, 520, out);
                g_sink = g_sink + out[0];
            },
            2080));
    Row("BCH GF(2^13) t=4 (Bch4SectorParity)",
        Measure(
            [&] {
                Bch4SectorParity(d, 512, out);
                g_sink = g_sink + out[0];
            },
            512),
        Measure(
            [&] {
                for (int s = 0; s < 4; ++s) Bch4SectorParity(d + 520 * s, 520, out);
                g_sink = g_sink + out[0];
            },
            2080));

    // --- Reed-Solomon GF(2^9), alpha^1..alpha^8 ---
    const ReedSolomonEncoder<9, 8>& rs = RsSectorCode();
    std::vector<uint16_t> sym512 = Symbols9(d, 512);
    std::vector<std::vector<uint16_t>> sym520;
    for (int s = 0; s < 4; ++s) sym520.push_back(Symbols9(d + 520 * s, 520));
    uint16_t par[8];
    Row("RS GF(2^9) 8 roots, symbols in (ReedSolomonEncoder)",
        Measure(
            [&] {
                rs.Encode(sym512.data(), sym512.size(), par);
                g_sink = g_sink + par[0];
            },
            512),
        Measure(
            [&] {
                for (auto& v : sym520) rs.Encode(v.data(), v.size(), par);
                g_sink = g_sink + par[0];
            },
            2080));
    Row("RS GF(2^9) 8 roots, bytes in (EncodeBitStream)",
        Measure(
            [&] {
                rs.EncodeBitStream(d, 512, false, par);
                g_sink = g_sink + par[0];
            },
            512),
        Measure(
            [&] {
                for (int s = 0; s < 4; ++s) rs.EncodeBitStream(d + 520 * s, 520, false, par);
                g_sink = g_sink + par[0];
            },
            2080));
    Row("RS sector code, 519 bytes + packing (RsSectorEcc)",
        Measure(
            [&] {
                RsSectorEcc(d, out);
                g_sink = g_sink + out[0];
            },
            519),
        -1);

#ifdef ZORV_HAVE_LIBFEC
    {
        const int nn = 511, roots = 8;
        void* fec512 = init_rs_int(9, 0x211, 1, 1, roots, nn - roots - int(sym512.size()));
        void* fec520 = init_rs_int(9, 0x211, 1, 1, roots, nn - roots - int(sym520[0].size()));
        std::vector<unsigned> in512(sym512.begin(), sym512.end());
        std::vector<std::vector<unsigned>> in520;
        for (auto& v : sym520) in520.emplace_back(v.begin(), v.end());
        unsigned fpar[8];
        Row("libfec encode_rs_int, same symbols",
            Measure(
                [&] {
                    encode_rs_int(fec512, in512.data(), fpar);
                    g_sink = g_sink + fpar[0];
                },
                512),
            Measure(
                [&] {
                    for (auto& v : in520) encode_rs_int(fec520, v.data(), fpar);
                    g_sink = g_sink + fpar[0];
                },
                2080));
        // Same field, same roots, same order of the parity symbols.
        bool same = true;
        rs.Encode(sym512.data(), sym512.size(), par);
        encode_rs_int(fec512, in512.data(), fpar);
        for (int i = 0; i < roots; ++i) same &= (par[i] == fpar[i]);
        for (auto& v : in520) {
            encode_rs_int(fec520, v.data(), fpar);
            std::vector<uint16_t> s(v.begin(), v.end());
            rs.Encode(s.data(), s.size(), par);
            for (int i = 0; i < roots; ++i) same &= (par[i] == fpar[i]);
        }
        std::printf("\nparity of ReedSolomonEncoder and libfec: %s\n",
                    same ? "identical" : "DIFFERENT");
        free_rs_int(fec512);
        free_rs_int(fec520);
    }
#else
    std::printf("\nlibfec is missing (Debian package libfec-dev): no comparison row\n");
#endif
    return 0;
}
