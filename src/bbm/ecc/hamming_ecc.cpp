#include "bbm/ecc/hamming_ecc.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int BitParity(unsigned v) {
    int p = 0;
    for (; v; v >>= 1) p ^= int(v & 1u);
    return p;
}

// Column parities CP0..CP5 of a byte: the bits whose index has bit k clear
// (even j) or set (odd j), k = j / 2.
constexpr uint8_t ColumnEntry(unsigned x) {
    constexpr unsigned kMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    unsigned e = unsigned(BitParity(x));
    for (int j = 0; j < 6; ++j) e |= unsigned(BitParity(x & kMasks[j])) << (2 + j);
    return uint8_t(e);
}

struct ByteTable {
    uint8_t v[256];
};

constexpr ByteTable MakeColumnTable() {
    ByteTable t{};
    for (unsigned x = 0; x < 256; ++x) t.v[x] = ColumnEntry(x);
    return t;
}

constexpr ByteTable kColumnTable = MakeColumnTable();

// A byte's odd bits 1, 3, 5, 7 gathered in the high nibble, its even bits
// 0, 2, 4, 6 in the low nibble.
constexpr ByteTable MakeSplitTable() {
    ByteTable t{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned v = 0;
        for (int m = 0; m < 4; ++m) {
            v |= ((x >> (2 * m + 1)) & 1u) << (4 + m);
            v |= ((x >> (2 * m)) & 1u) << m;
        }
        t.v[x] = uint8_t(v);
    }
    return t;
}

constexpr ByteTable kSplitTable = MakeSplitTable();

inline unsigned ByteParity(uint8_t x) {
    return kColumnTable.v[x] & 1u;
}

// The LP and CP bits of a block, LP(2k+h) at bit 2k+h of lp, CP j at bit j of cp.
struct Parities {
    uint32_t lp;
    uint8_t cp;
};

Parities ParitiesOf(const AddressParity& p, int address_bits) {
    Parities r{0, uint8_t(kColumnTable.v[p.column] >> 2)};
    for (int k = 0; k < address_bits; ++k) {
        r.lp |= uint32_t(LineParity(p, k, 0)) << (2 * k);
        r.lp |= uint32_t(LineParity(p, k, 1)) << (2 * k + 1);
    }
    return r;
}

void Pack3Byte(const AddressParity& p, bool invert, uint8_t* out) {
    Parities q = ParitiesOf(p, 9);
    uint8_t mask = invert ? 0xFF : 0x00;
    out[0] = uint8_t(q.lp) ^ mask;
    out[1] = uint8_t(q.lp >> 8) ^ mask;
    out[2] = uint8_t((q.cp << 2) | ((q.lp >> 16) & 3u)) ^ mask;
}

// The 256-byte plane code, LP0..LP15 and CP0..CP5, for the interleaved form.
Parities PlaneParities(const uint8_t* plane) {
    return ParitiesOf(AddressParityOf(plane, 256), 8);
}

inline unsigned Bit(uint32_t v, int n) {
    return (v >> n) & 1u;
}

}  // namespace

const uint8_t (&yaffs_column_parity)[256] = kColumnTable.v;

uint8_t ecc_gen[3];

AddressParity AddressParityOf(const uint8_t* data, size_t len) {
    // Word m covers addresses 4m..4m+3. Its parity decides whether m joins the
    // high address bits; the low two address bits follow from the XOR of all
    // words, lane by lane, because parity is linear.
    uint32_t lanes = 0;
    uint32_t odd_words = 0;
    size_t words = len / 4;
    for (size_t m = 0; m < words; ++m) {
        uint32_t w = be::Load32(data + 4 * m);
        lanes ^= w;
        uint32_t f = w ^ (w >> 16);
        f ^= f >> 8;
        odd_words ^= uint32_t(m) & (0u - ByteParity(uint8_t(f)));
    }
    // Lane r (byte 4m + r) sits at bits 31-8r..24-8r of the word.
    unsigned p1 = ByteParity(uint8_t(lanes >> 16));
    unsigned p2 = ByteParity(uint8_t(lanes >> 8));
    unsigned p3 = ByteParity(uint8_t(lanes));
    uint32_t odd = (odd_words << 2) | (p1 ^ p3) | ((p2 ^ p3) << 1);
    uint8_t column = uint8_t((lanes >> 24) ^ (lanes >> 16) ^ (lanes >> 8) ^ lanes);
    for (size_t i = 4 * words; i < len; ++i) {
        column ^= data[i];
        odd ^= uint32_t(i) & (0u - ByteParity(data[i]));
    }
    return AddressParity{odd, column};
}

void EccGen3(const uint8_t* data, bool invert) {
    Pack3Byte(AddressParityOf(data, 512), invert, ecc_gen);
}

void EccGen_S(const uint8_t* data, uint8_t* out) {
    Pack3Byte(AddressParityOf(data, 512), true, out);
}

void make_ecc_512(const uint8_t* data) {
    // Address 4m + 3 - r is address 4m + r with its two low bits flipped: every
    // byte of odd parity flips them once.
    AddressParity p = AddressParityOf(data, 512);
    p.odd_addresses ^= 3u * uint32_t(TotalParity(p));
    Pack3Byte(p, false, ecc_gen);
}

void stream_split(const uint16_t* in, uint8_t* a, uint8_t* b) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(in);
    for (int k = 0; k < 256; ++k) {
        // Low byte: bits 0..7 of w; high byte: bits 8..15.
        uint8_t lo = kSplitTable.v[bytes[2 * k]];
        uint8_t hi = kSplitTable.v[bytes[2 * k + 1]];
        a[k] = uint8_t((lo >> 4) | (hi & 0xF0));
        b[k] = uint8_t((lo & 0x0F) | (hi << 4));
    }
}

void yaffs_ECCCalculate(const uint8_t* a, const uint8_t* b, uint8_t* out16) {
    Parities pa = PlaneParities(a);
    Parities pb = PlaneParities(b);
    // Two-bit field: plane a's parity above plane b's.
    auto lp = [&](int n) { return (Bit(pa.lp, n) << 1) | Bit(pb.lp, n); };
    auto cp = [&](int n) { return (Bit(pa.cp, n) << 1) | Bit(pb.cp, n); };
    auto pack = [](unsigned f76, unsigned f54, unsigned f32, unsigned f10) {
        return uint8_t((f76 << 6) | (f54 << 4) | (f32 << 2) | f10);
    };
    std::memset(out16, 0xFF, 16);
    out16[8] = pack(lp(8), lp(6), lp(4), lp(2));
    out16[9] = pack(lp(0), cp(4), cp(2), cp(0));
    out16[10] = pack(lp(3), lp(1), cp(5), cp(3));
    out16[11] = pack(cp(1), lp(14), lp(12), lp(10));
    out16[12] = pack(0, 0, lp(15), lp(13));
    out16[13] = pack(lp(11), lp(9), lp(7), lp(5));
}

void EccGen_IMI6B(const uint16_t* data, uint8_t* out16) {
    uint8_t a[256];
    uint8_t b[256];
    stream_split(data, a, b);
    yaffs_ECCCalculate(a, b, out16);
}
