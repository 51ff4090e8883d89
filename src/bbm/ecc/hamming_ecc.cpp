#include "bbm/ecc/hamming_ecc.h"

#include <cstring>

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

inline uint64_t LoadWord(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline unsigned WordParity(uint64_t x) {
#if defined(__GNUC__)
    return unsigned(__builtin_parityll(x));  // the processor's parity flag where it has one
#else
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    return ByteParity(uint8_t(x));
#endif
}

// The LP and CP bits of a block, LP(2k+h) at bit 2k+h of lp, CP j at bit j of cp.
struct Parities {
    uint32_t lp;
    uint8_t cp;
};

// Bit i of x (i < 16) moved to bit 2i.
inline uint32_t Spread(uint32_t x) {
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    return (x | (x << 1)) & 0x55555555u;
}

Parities ParitiesOf(const AddressParity& p, int address_bits) {
    // LP(2k+1) is bit k of the odd addresses; LP(2k) adds the total parity.
    const uint32_t mask = (1u << address_bits) - 1u;
    const uint32_t ones = p.odd_addresses & mask;
    const uint32_t zeros = ones ^ (mask & (0u - uint32_t(TotalParity(p))));
    return Parities{Spread(zeros) | (Spread(ones) << 1), uint8_t(kColumnTable.v[p.column] >> 2)};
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
    // Byte address 8m + r: byte r of the 8-byte word m. Parity is linear, so
    // the parity of a XOR of words is the parity of the count of odd bytes in
    // them: address bit 3 + k of the result is the parity of the XOR of the
    // words whose index has bit k set, and the low three bits follow from
    // the XOR of all words, lane by lane. The words are loaded in the host's
    // byte order; only the lanes' final fold looks at byte positions.
    constexpr size_t kBlockWords = 16;
    constexpr size_t kBlockBytes = 8 * kBlockWords;
    uint64_t lanes = 0;
    // XOR of the words whose index has bit 0, 1, 2, 3 set.
    uint64_t index1 = 0, index2 = 0, index4 = 0, index8 = 0;
    uint32_t odd_words = 0;
    const size_t blocks = len / kBlockBytes;
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t* p = data + b * kBlockBytes;
        auto w = [p](int j) { return LoadWord(p + 8 * j); };
        const uint64_t p1 = w(2) ^ w(3), p3 = w(6) ^ w(7), p5 = w(10) ^ w(11), p7 = w(14) ^ w(15);
        const uint64_t q1 = (w(4) ^ w(5)) ^ p3, q3 = (w(12) ^ w(13)) ^ p7;
        const uint64_t h1 = ((w(8) ^ w(9)) ^ p5) ^ q3;
        const uint64_t odd = ((w(1) ^ w(3)) ^ (w(5) ^ w(7))) ^ ((w(9) ^ w(11)) ^ (w(13) ^ w(15)));
        const uint64_t block = (((w(0) ^ w(1)) ^ p1) ^ q1) ^ h1;
        index1 ^= odd;
        index2 ^= (p1 ^ p3) ^ (p5 ^ p7);
        index4 ^= q1 ^ q3;
        index8 ^= h1;
        lanes ^= block;
        odd_words ^= uint32_t(b * kBlockWords) & (0u - WordParity(block));
    }
    odd_words ^= WordParity(index1) | (WordParity(index2) << 1) | (WordParity(index4) << 2) |
                 (WordParity(index8) << 3);
    const size_t words = len / 8;
    for (size_t m = blocks * kBlockWords; m < words; ++m) {
        const uint64_t v = LoadWord(data + 8 * m);
        lanes ^= v;
        odd_words ^= uint32_t(m) & (0u - WordParity(v));
    }
    // Bytes r = 1, 3, 5, 7 (mask 0), 2, 3, 6, 7 (mask 1) and 4..7 (mask 2) of a word.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr uint64_t kLane[3] = {0x00FF00FF00FF00FFull, 0x0000FFFF0000FFFFull,
                                   0x00000000FFFFFFFFull};
#else
    constexpr uint64_t kLane[3] = {0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull,
                                   0xFFFFFFFF00000000ull};
#endif
    uint32_t odd = (odd_words << 3) | WordParity(lanes & kLane[0]) |
                   (WordParity(lanes & kLane[1]) << 1) | (WordParity(lanes & kLane[2]) << 2);
    uint64_t fold = lanes ^ (lanes >> 32);
    fold ^= fold >> 16;
    uint8_t column = uint8_t(fold ^ (fold >> 8));
    for (size_t i = 8 * words; i < len; ++i) {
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
