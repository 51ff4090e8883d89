// The simulated host's side of the Quickwave stream: the image on the
// programmer's mass storage, and the stream the module steers through
// FlashProgAPI::QWInfoGet. The FPGA's mass-storage engine reads the medium;
// the host positions the engine with its own driver.
//
//   sim::QwStream stream(host, sim::QwStream::Engine{
//       [&](uint64_t pos) { return fpga.MassStorageReadAhead(pos); },
//       [&] { return fpga.MassStorageReadPointer(); }});
//   fpga.AttachMassStorage(stream.Medium());
//   stream.SetImage(image);
//
// The stream's position is the image byte that the read-ahead held ready in
// the engine's current buffer begins with (all ones before the first seek:
// nothing is held ready). The queries:
//   1 (state): state words (0, 1) when the stream is ready, the position, aux 0.
//   3 (seek): the module names an image byte; the host has the engine read
//     ahead from there and answers 1. It refuses (0) a byte that is not on a
//     512-byte unit of the medium or lies beyond the image, and scripted seeks.
//   2 (hand over): after a window the module names where its own loads ended
//     (its window's position plus the units it loaded); with the read-ahead
//     it started from that is where the engine's read pointer must stand, or
//     the host records a fault. The stream goes on from there: the engine
//     reads ahead for the next window, and that is the new position.
// Bytes of the medium beyond the image read as erased (0xFF): the image file
// fills whole units of the medium.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FlashProgAPI.h"

namespace sim {

class SimHost;

class QwStream {
public:
    static constexpr uint32_t kUnit = 512;

    // The host driver's hold on the engine: read ahead from an image byte
    // (answers the bytes read ahead, 0 on failure), and the read pointer.
    struct Engine {
        std::function<uint32_t(uint64_t pos)> read_ahead;
        std::function<uint64_t()> read_pointer;
    };

    // Answers the host's QWInfoGet from now on; the destructor hands it back.
    QwStream(SimHost& host, Engine engine);
    ~QwStream();
    QwStream(const QwStream&) = delete;
    QwStream& operator=(const QwStream&) = delete;

    void SetImage(std::vector<uint8_t> image);
    // The image is the caller's `bytes` bytes at `data`, read in place: they
    // must stay unchanged until the next SetImage or SetImageView or the
    // stream's end.
    void SetImageView(const uint8_t* data, uint64_t bytes);
    // The medium for the engine: `len` bytes from `offset` into dst.
    std::function<bool(uint64_t, uint8_t*, uint32_t)> Medium();

    // --- Scripting ---------------------------------------------------------
    // The next `n` seeks are refused.
    void RefuseSeeks(int n) { refuse_seeks_ = n; }
    // The stream reports a state other than ready (1, 0).
    void SetNotReady(bool on) { not_ready_ = on; }
    // Medium reads that touch this byte fail.
    void FailMediumAt(uint64_t offset) { fail_at_ = offset; }

    // A new job: the stream not positioned, scripting and records cleared.
    void Reset();

    // --- Inspection ----------------------------------------------------------
    uint64_t Position() const;
    int Seeks() const;      // seeks answered 1
    int HandOvers() const;  // hand-overs taken
    // What went wrong on the host's side (a module's account of its loads
    // that does not match the engine); empty in a good run.
    std::vector<std::string> Faults() const;
    // CRC-32 of image bytes [offset, offset + n), as the engine's check
    // computes it over what it streams.
    uint32_t ImageCrc(uint64_t offset, uint64_t n) const;

private:
    int Answer(uint32_t query, QWInfo* info);
    bool ReadMedium(uint64_t offset, uint8_t* dst, uint32_t len);

    SimHost& host_;
    Engine engine_;
    mutable std::mutex mu_;
    std::vector<uint8_t> image_;       // SetImage's copy
    const uint8_t* data_ = nullptr;    // the image's bytes (image_'s or the caller's)
    uint64_t size_ = 0;
    uint64_t position_ = ~uint64_t(0);  // not positioned before the first seek
    uint32_t read_ahead_bytes_ = 0;  // of the last read-ahead
    int refuse_seeks_ = 0;
    bool not_ready_ = false;
    uint64_t fail_at_ = ~uint64_t(0);
    int seeks_ = 0;
    int hand_overs_ = 0;
    std::vector<std::string> faults_;
};

}  // namespace sim
