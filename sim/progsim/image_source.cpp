#include "image_source.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "file_io.h"
#include "options.h"

namespace progsim {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer the bytes are an allocation of their own, so
// that a read past their end is caught.
constexpr bool kPlainAllocation = true;
#else
constexpr bool kPlainAllocation = false;
#endif

// The memory of an image: mapped afresh (huge pages where the system has
// them), so that nothing writes it before its maker does.
struct ImageMemory {
    uint8_t* p = nullptr;
    size_t n = 0;
    explicit ImageMemory(size_t bytes) : n(bytes) {
        if (kPlainAllocation) {
            p = new uint8_t[n];
            return;
        }
        void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(m, n, MADV_HUGEPAGE);  // advice only
#endif
        p = static_cast<uint8_t*>(m);
    }
    ~ImageMemory() {
        if (kPlainAllocation)
            delete[] p;
        else
            munmap(p, n);
    }
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;
};

}  // namespace

ImageBytes::ImageBytes(size_t n) : size_(n) {
    if (n == 0) return;
    auto memory = std::make_shared<ImageMemory>(n);
    data_ = memory->p;
    owner_ = std::move(memory);
}

ImageBytes::ImageBytes(const std::vector<uint8_t>& bytes) : ImageBytes(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

JobImage LoadImageFile(const std::string& path, const sim::NandGeometry& g) {
    // The size first, from the file system: only a regular file of a size
    // the device can take is read, and no further than that size.
    const uint64_t size = RegularFileSize(path, "image");
    const uint64_t page = g.PageBytes();
    const uint64_t block = page * g.pagesPerBlock;
    if (size == 0) throw UsageError("image " + path + " is empty");
    if (size % page != 0)
        throw UsageError("image " + path + ": " + std::to_string(size) + " bytes is not a whole number of " +
                         std::to_string(page) + "-byte pages (main then spare bytes)");
    const uint64_t blocks = (size + block - 1) / block;
    if (blocks > g.blocks)
        throw UsageError("image " + path + " is larger than the device: " + std::to_string(blocks) + " blocks of " +
                         std::to_string(block) + " bytes, the device has " + std::to_string(g.blocks));
    JobImage img;
    img.source = path;
    if (size == blocks * block) {
        auto file = std::make_shared<MappedFile>(path, "image", size);
        img.bytes = ImageBytes(file, file->data, file->size);
    } else {
        // A last partial block is padded: read into memory nothing wrote
        // before, then the padding written.
        img.bytes = ImageBytes(size_t(blocks * block));
        ReadRegularFileInto(path, "image", size, img.bytes.Fill());
        std::memset(img.bytes.Fill() + size, 0xFF, img.bytes.size() - size_t(size));
    }
    img.file_bytes = size;
    img.blocks = uint32_t(blocks);
    return img;
}

JobImage SampleImage(const sim::NandGeometry& g, uint32_t blocks) {
    JobImage img;
    img.source = "generated";
    img.blocks = blocks;
    const size_t page = g.PageBytes();
    const size_t main = size_t(g.mainWords) * g.BytesPerWord();
    const size_t markEnd = main + g.BytesPerWord() * (g.MarkOffset() + 1);
    img.bytes = ImageBytes(page * g.pagesPerBlock * blocks);
    // Each page's bytes come from a xorshift sequence of its own; the pages
    // of a group go side by side, so that their steps overlap.
    constexpr uint32_t kLanes = 8;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* const blockStart = img.bytes.Fill() + size_t(b) * g.pagesPerBlock * page;
        for (uint32_t first = 0; first < g.pagesPerBlock; first += kLanes) {
            const uint32_t lanes = std::min(kLanes, g.pagesPerBlock - first);
            uint32_t x[kLanes];
            uint8_t* out[kLanes];
            for (uint32_t l = 0; l < kLanes; ++l) {
                x[l] = (b * 0x10000u + first + l) * 2654435761u + 0x9E3779B9u;
                out[l] = blockStart + size_t(first + (l < lanes ? l : 0)) * page;
            }
            for (size_t i = 0; i < page; ++i) {
                for (uint32_t l = 0; l < kLanes; ++l) {
                    x[l] ^= x[l] << 13;
                    x[l] ^= x[l] >> 17;
                    x[l] ^= x[l] << 5;
                }
                // A short group writes its first page in the lanes it lacks;
                // lane 0 comes last, so the page keeps its own bytes.
                for (uint32_t l = kLanes; l-- > 0;) out[l][i] = uint8_t(x[l] >> 24);
            }
        }
        for (uint32_t pg = 0; pg < g.pagesPerBlock; ++pg) {
            uint8_t* p = blockStart + size_t(pg) * page;
            char head[40];
            const int n = std::snprintf(head, sizeof head, "progsim sample block %05u page %02u\n", unsigned(b),
                                        unsigned(pg));
            std::memcpy(p, head, size_t(n) < main ? size_t(n) : main);
            for (size_t i = main; i < markEnd && i < page; ++i) p[i] = 0xFF;
        }
    }
    return img;
}

}  // namespace progsim
