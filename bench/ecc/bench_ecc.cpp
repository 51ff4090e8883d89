// Throughput of the ECC engines on 512-byte and 2080-byte blocks, with the
// Reed-Solomon encoder of libfec on the same field (x^9 + x^4 + 1, roots
// alpha^1..alpha^8) when it is installed.
//
// Every engine walks through the same 256 distinct random 2080-byte blocks,
// one per call, so that neither the data nor a table row stays hot from one
// call to the next. Codes whose length is below a 2080-byte block (GF(2^9)
// and GF(2^13)) take it as four 520-byte sectors. MB/s counts data bytes,
// 10^6 per MB. The engines are built with the tree's own flags.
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

// Timed calls add part of their result here. A volatile must really be read and written, and the
// value added depends on the encoder's output, so the compiler can't drop the work being timed.
// The sum may wrap, because nobody reads it.
volatile uint32_t g_sink;

constexpr int kBlocks = 256;
// 2080 is four times 520, so a block splits into four whole sectors with no bytes left over.
constexpr size_t kBlockBytes = 2080;

// Runs fn(k) for k = 0, 1, ... kBlocks - 1 over and over until 0.25 s have
// passed; answers MB/s for bytes per call.
double Measure(const std::function<void(int)>& fn, size_t bytes) {
    using Clock = std::chrono::steady_clock;
    fn(0);  // warm-up: first use builds the code tables
    long calls = 0;
    auto start = Clock::now();
    double seconds = 0;
    // The clock is read once per batch, and batches grow 1, 2, 4 and so on up to 4096 rounds, so
    // for a fast engine the cost of reading the clock fades. A slow engine may pass 0.25 s in its
    // first batch. The last batch is always finished and counted.
    long rounds = 1;
    while (seconds < 0.25) {
        for (long r = 0; r < rounds; ++r)
            for (int k = 0; k < kBlocks; ++k) fn(k);
        calls += rounds * kBlocks;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (rounds < 4096) rounds *= 2;
    }
    // The loop only ends with seconds at 0.25 or more, so the division is never by zero. Batches
    // of 1, 2 and 4 rounds make 7 x 256 = 1792 calls; at 512 bytes each in 0.25 s that gives about
    // 3.7 MB/s.
    return double(calls) * double(bytes) / seconds / 1e6;
}

// A negative figure stands for a size the engine isn't run on and prints as a dash.
void Row(const char* name, double mbs_512, double mbs_2080) {
    auto cell = [](double v) {
        // Both cells of a row are formatted before the one printf reads them, so they need
        // separate buffers. Flipping i between 0 and 1 gives each its own, in whichever order the
        // arguments are evaluated; with a single buffer both columns would show the same text.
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
    // Rounds up to whole symbols: 512 bytes are 4096 bits, giving 456 symbols, and 520 bytes are
    // 4160 bits, giving 463. The last symbol is only partly filled (1 and 2 bits) and its upper
    // bits stay zero.
    std::vector<uint16_t> s((n * 8 + 8) / 9, 0);
    // Bit j of the stream goes to bit j % 9 of symbol j / 9. Bit 9, for example, is bit 1 of byte
    // 1 and becomes bit 0 of symbol 1.
    for (size_t j = 0; j < n * 8; ++j)
        if ((bytes[j / 8] >> (j % 8)) & 1) s[j / 9] = uint16_t(s[j / 9] | (1u << (j % 9)));
    return s;
}

}  // namespace

int main() {
    // The fixed seed gives the same blocks on each run, so figures of two runs are taken on equal
    // data.
    std::mt19937 rng(2080);
    std::vector<uint8_t> blocks(kBlocks * kBlockBytes);
    for (auto& b : blocks) b = uint8_t(rng());
    // Returns a pointer into the shared buffer. It stays valid because blocks is never resized
    // after this point.
    auto block = [&](int k) { return &blocks[size_t(k) * kBlockBytes]; };
    uint8_t out[64];

    std::printf(
        "ECC engines, data MB/s over %d distinct blocks (2080-byte blocks of the GF(2^9) and "
        "GF(2^13) codes as 4 x 520 bytes)\n\n",
        kBlocks);
    std::printf("%-50s %12s %12s\n", "engine", "512 B", "2080 B");

    // --- Hamming (bit-address parity) ---
    Row("address-parity core (AddressParityOf)",
        Measure([&](int k) { g_sink = g_sink + AddressParityOf(block(k), 512).odd_addresses; },
                512),
        Measure([&](int k) { g_sink = g_sink + AddressParityOf(block(k), 2080).odd_addresses; },
                2080));
    // The result is picked up from ecc_gen here, not from a buffer passed in, and the 2080-byte
    // column stays empty.
    Row("EccGen3 (3-byte sector code)",
        Measure(
            [&](int k) {
                EccGen3(block(k), false);
                g_sink = g_sink + ecc_gen[0];
            },
            512),
        -1);
    Row("make_ecc_512 (word order)",
        Measure(
            [&](int k) {
                make_ecc_512(block(k));
                g_sink = g_sink + ecc_gen[0];
            },
            512),
        -1);
    Row("EccGen_IMI6B (16-bit bit planes)",
        Measure(
            [&](int k) {
                // Blocks start at multiples of 2080 bytes in a heap buffer, so the 16-bit view is
                // aligned.
                EccGen_IMI6B(reinterpret_cast<const uint16_t*>(block(k)), out);
                g_sink = g_sink + out[8];
            },
            512),
        -1);

    // --- Binary BCH ---
    const BCH& bch = BootRomBchGet();
    Row("BCH GF(2^15) t=16, table-driven (CalBootRomEcc)",
        Measure(
            [&](int k) {
                bch.TableEncoder().Encode(block(k), 512, out);
                g_sink = g_sink + out[0];
            },
            512),
        Measure(
            [&](int k) {
                CalBootRomEcc(block(k), out);
                g_sink = g_sink + out[0];
            },
            2080));
    {
        // One int per bit, allocated once outside the timed calls.
        std::vector<int> msg(BCH::kCodeBits), rem(BCH::kParityBits);
        Row("BCH GF(2^15) t=16, bit-serial (BCH::encode)", -1,
            Measure(
                [&](int k) {
                    // Measure still counts all 256 calls of a round, though only the 16 with k =
                    // 0, 16, ... 240 encode. Its figure is therefore 16 times too high, which the
                    // division by 16 after the call takes back; change both numbers together.
                    if (k % 16) return;  // one block in 16: the bit-serial form is slow
                    const uint8_t* d = block(k);
                    // Spreads the block into single bits, first bit at the highest index: byte 0
                    // bit 0 goes to 16879 and byte 2079 bit 7 to 240, so indices 0 to 239 aren't
                    // written here. This unpacking is part of the time measured.
                    for (int i = 0; i < 2080; ++i)
                        for (int j = 0; j < 8; ++j)
                            msg[size_t(16879 - 8 * i - j)] = (d[i] >> j) & 1;
                    bch.encode(msg.data(), rem.data());
                    g_sink = g_sink + uint32_t(rem[0]);
                },
                2080) / 16);
    }
    Row("BCH GF(2^13) t=8 (Bch8SectorParity)",
        Measure(
            [&](int k) {
                Bch8SectorParity(block(k), out);
                g_sink = g_sink + out[0];
            },
            512),
        Measure(
            [&](int k) {
                // The four sectors overwrite the same out, so only the last one's parity reaches
                // the sink.
                for (int s = 0; s < 4; ++s) Bch8SectorCode().Encode(block(k) + 520 * s, 520, out);
                g_sink = g_sink + out[0];
            },
            2080));
    Row("BCH GF(2^13) t=4 (Bch4SectorParity)",
        Measure(
            [&](int k) {
                Bch4SectorParity(block(k), 512, out);
                g_sink = g_sink + out[0];
            },
            512),
        Measure(
            [&](int k) {
                for (int s = 0; s < 4; ++s) Bch4SectorParity(block(k) + 520 * s, 520, out);
                g_sink = g_sink + out[0];
            },
            2080));

    // --- Reed-Solomon GF(2^9), alpha^1..alpha^8 ---
    // Symbols of each block: its first 512 bytes, and its four 520-byte sectors.
    const ReedSolomonEncoder<9, 8>& rs = RsSectorCode();
    // The symbols are cut before the clock starts, so the symbols-in row times the encoder alone.
    // Sector s of block k is at sym520[4 * k + s]: block 2, sector 3 is entry 11.
    std::vector<std::vector<uint16_t>> sym512, sym520;
    for (int k = 0; k < kBlocks; ++k) {
        sym512.push_back(Symbols9(block(k), 512));
        for (int s = 0; s < 4; ++s) sym520.push_back(Symbols9(block(k) + 520 * s, 520));
    }
    uint16_t par[8];
    const double rs512 = Measure(
        [&](int k) {
            rs.Encode(sym512[size_t(k)].data(), sym512[size_t(k)].size(), par);
            g_sink = g_sink + par[0];
        },
        512);
    const double rs2080 = Measure(
        [&](int k) {
            for (int s = 0; s < 4; ++s) {
                const std::vector<uint16_t>& v = sym520[size_t(4 * k + s)];
                rs.Encode(v.data(), v.size(), par);
            }
            g_sink = g_sink + par[0];
        },
        2080);
    Row("RS GF(2^9) 8 roots, symbols in (ReedSolomonEncoder)", rs512, rs2080);
    // The same encoder fed with raw bytes, so the gap to the row above shows what taking bytes
    // instead of ready symbols costs.
    Row("RS GF(2^9) 8 roots, bytes in (EncodeBitStream)",
        Measure(
            [&](int k) {
                rs.EncodeBitStream(block(k), 512, false, par);
                g_sink = g_sink + par[0];
            },
            512),
        Measure(
            [&](int k) {
                for (int s = 0; s < 4; ++s) rs.EncodeBitStream(block(k) + 520 * s, 520, false, par);
                g_sink = g_sink + par[0];
            },
            2080));
    // Stands in the 512 B column, but its rate counts 519 bytes per call.
    Row("RS sector code, 519 bytes + packing (RsSectorEcc)",
        Measure(
            [&](int k) {
                RsSectorEcc(block(k), out);
                g_sink = g_sink + out[0];
            },
            519),
        -1);

#ifdef ZORV_HAVE_LIBFEC
    {
        const int nn = 511, roots = 8;
        const int len512 = int(sym512[0].size()), len520 = int(sym520[0].size());
        // 0x211 has bits 9, 4 and 0 set, the polynomial x^9 + x^4 + 1. The last argument shortens
        // the 511-symbol code: 511 - 8 - 456 = 47 for 512 bytes and 511 - 8 - 463 = 40 for 520.
        // The encoder takes its input length from this, so each handle fits only one sector size.
        void* fec512 = init_rs_int(9, 0x211, 1, 1, roots, nn - roots - len512);
        void* fec520 = init_rs_int(9, 0x211, 1, 1, roots, nn - roots - len520);
        // This interface wants one unsigned per symbol; widening beforehand keeps the conversion
        // out of the timing.
        std::vector<std::vector<unsigned>> in512, in520;
        for (auto& v : sym512) in512.emplace_back(v.begin(), v.end());
        for (auto& v : sym520) in520.emplace_back(v.begin(), v.end());
        unsigned fpar[8];
        const double fec512_mbs = Measure(
            [&](int k) {
                encode_rs_int(fec512, in512[size_t(k)].data(), fpar);
                g_sink = g_sink + fpar[0];
            },
            512);
        const double fec2080_mbs = Measure(
            [&](int k) {
                for (int s = 0; s < 4; ++s)
                    encode_rs_int(fec520, in520[size_t(4 * k + s)].data(), fpar);
                g_sink = g_sink + fpar[0];
            },
            2080);
        Row("libfec encode_rs_int, same symbols", fec512_mbs, fec2080_mbs);
        // Same field, same roots, same order of the parity symbols.
        bool same = true;
        // Encodes one input with both engines and compares the parity position by position. A
        // single mismatch leaves same false for good.
        auto compare = [&](void* fec, const std::vector<uint16_t>& s, std::vector<unsigned>& in) {
            rs.Encode(s.data(), s.size(), par);
            encode_rs_int(fec, in.data(), fpar);
            for (int i = 0; i < roots; ++i) same &= (par[i] == fpar[i]);
        };
        // Checks every input used in the timings, 256 of 512 bytes and 1024 of 520, outside the
        // clock.
        for (size_t i = 0; i < sym512.size(); ++i) compare(fec512, sym512[i], in512[i]);
        for (size_t i = 0; i < sym520.size(); ++i) compare(fec520, sym520[i], in520[i]);
        // A ratio above 1 means ReedSolomonEncoder is the faster one.
        std::printf("\nReedSolomonEncoder / libfec: %.1fx (512 B), %.1fx (2080 B)\n",
                    rs512 / fec512_mbs, rs2080 / fec2080_mbs);
        std::printf("parity of ReedSolomonEncoder and libfec: %s\n",
                    same ? "identical" : "DIFFERENT");
        free_rs_int(fec512);
        free_rs_int(fec520);
    }
#else
    std::printf("\nlibfec is missing (Debian package libfec-dev): no comparison row\n");
#endif
    // The status is 0 whatever the parity comparison printed.
    return 0;
}
