#include "mtk_v310_image.h"

#include <utility>

#include "bbm/vendorfs/mtk_bch4_v31.h"

namespace v310 {

namespace {

struct Writer {
    std::vector<uint8_t>& img;
    const bbmtest::Geometry& g;
    // A little-endian stream byte at a raw image offset; on a 16-bit device
    // the two bytes of each bus word are exchanged.
    void Raw(uint64_t raw, uint8_t v) { img[size_t(g.width == 16 ? (raw ^ 1) : raw)] = v; }
    uint64_t RawOfMain(uint64_t m) const {
        const uint32_t main = g.main_words * g.WordBytes();
        return (m / main) * g.PageBytes() + m % main;
    }
    void Main8(uint64_t m, uint8_t v) { Raw(RawOfMain(m), v); }
    void Main16(uint64_t m, uint16_t v) {
        Main8(m, uint8_t(v));
        Main8(m + 1, uint8_t(v >> 8));
    }
    void Main32(uint64_t m, uint32_t v) {
        Main16(m, uint16_t(v));
        Main16(m + 2, uint16_t(v >> 16));
    }
    void Raw32(uint64_t raw, uint32_t v) {
        for (int i = 0; i < 4; ++i) Raw(raw + uint64_t(i), uint8_t(v >> (8 * i)));
    }
};

}  // namespace

void WriteImage(bbmtest::SchemeBench& bench, const ImageSpec& spec) {
    const bbmtest::Geometry& g = bench.geometry();
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(bench.image());
    Writer w{img, g};
    const uint32_t main = g.main_words * g.WordBytes();
    w.Main16(0, uint16_t(main));
    w.Main16(2, spec.blockKb ? spec.blockKb : uint16_t(main * g.pages_per_blk / 1024));
    w.Main8(8, spec.ioWidth ? spec.ioWidth : g.width);
    w.Main8(9, uint8_t(spec.featureSet));
    w.Main8(10, uint8_t(spec.featureSet >> 8));
    w.Main8(11, uint8_t(spec.featureSet >> 16));
    w.Main16(12, spec.fdmVer);
    w.Main16(14, 3);
    w.Main32(16, 1);
    w.Main32(32, 64);
    w.Main32(36, 256);
    w.Main32(40, spec.ctrlOffset);
    w.Main16(44, uint16_t(spec.boot.size()));
    w.Main16(46, uint16_t(spec.images.size()));
    auto entries = [&](uint32_t at, const std::vector<ImageSpec::Entry>& v) {
        for (const ImageSpec::Entry& e : v) {
            w.Main32(at, e.start);
            w.Main32(at + 4, e.count);
            w.Main32(at + 8, e.flags);
            w.Main32(at + 12, e.reserved);
            at += 16;
        }
    };
    entries(64, spec.boot);
    entries(256, spec.images);
    w.Main32(spec.ctrlOffset, uint32_t(spec.ctrl.size()));
    for (size_t i = 0; i < spec.ctrl.size(); ++i) w.Main32(spec.ctrlOffset + 4 + 4 * i, spec.ctrl[i]);

    for (const ImageSpec::Entry& e : spec.images) {
        if (!(e.flags & 0x04) || spec.region.empty()) continue;
        const uint64_t at = uint64_t(e.start) * g.pages_per_blk * g.PageBytes();
        for (size_t i = 0; i < spec.region.size(); ++i) w.Raw32(at + 4 * i, spec.region[i]);
        for (size_t i = 0; i < spec.map.size(); ++i) w.Raw32(at + 48 + 4 * i, spec.map[i]);
    }
    bench.host().SetImage(img);
}

uint8_t MainByte(const std::vector<uint8_t>& page, uint32_t o) { return page[size_t(o / 512 * 528 + o % 512)]; }

uint8_t SpareByte(const std::vector<uint8_t>& page, uint32_t o) {
    return page[size_t(o / 16 * 528 + 512 + o % 16)];
}

uint32_t Field(const std::vector<uint8_t>& page, uint32_t o, uint8_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(MainByte(page, width == 16 ? ((o + i) ^ 1) : o + i)) << (8 * i);
    return v;
}

std::vector<uint8_t> SectorFormat(const std::vector<uint8_t>& image_page, uint32_t main_bytes) {
    std::vector<uint8_t> out(image_page.size());
    for (size_t s = 0; s < image_page.size() / 528; ++s) {
        std::copy_n(image_page.begin() + long(512 * s), 512, out.begin() + long(528 * s));
        std::copy_n(image_page.begin() + long(main_bytes + 16 * s), 16, out.begin() + long(528 * s + 512));
    }
    return out;
}

std::vector<uint8_t> WithEcc(std::vector<uint8_t> page, uint8_t width) {
    for (size_t s = 0; s + 528 <= page.size(); s += 528) {
        if (width == 16)
            for (size_t i = s; i < s + 528; i += 2) std::swap(page[i], page[i + 1]);
        make_ecc_512_4bit_v31(page.data() + s);
        if (width == 16)
            for (size_t i = s; i < s + 528; i += 2) std::swap(page[i], page[i + 1]);
    }
    return page;
}

}  // namespace v310
