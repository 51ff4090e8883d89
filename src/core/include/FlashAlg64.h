// Algorithms on windows of image bytes and with 64-bit device records, with
// their default bodies: an unsupported operation raises error 33 naming this
// header.
#pragma once

#include "FlashAlg.h"

struct ImagePageInfo;

class AlgImagePaging {
public:
    virtual ~AlgImagePaging() = default;
    virtual int Program(ImagePageInfo& info) = 0;
    virtual int Verify(ImagePageInfo& info) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& info) = 0;
    // Out pointer (when given) set to null; only the basic query is supported.
    virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
        if (out) *out = nullptr;
        return query == AlgorithmTypes::ALG_QUERY_BASIC;
    }

protected:
    uint32_t m_ImagePagingReserved = 0;
};

class Alg64 {
public:
    Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_DevSectorGroups_p(groups), m_DevParms64_p(parms64) {}
    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_DevSectorGroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_DevParms64_p; }
    virtual ~Alg64() = default;

protected:
    DEVSECTORGROUPS* m_DevSectorGroups_p;
    DEVPARMS_64* m_DevParms64_p;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups,
               DEVPARMS_64* parms64)
        : FlashAlg(parms, pins, sectors), Alg64(groups, parms64) {}
    ~FlashAlg64() override = default;

    // AlgImagePaging side.
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;
    int Program(ImagePageInfo&) override { return Unsupported64(__LINE__, 2); }
    int Verify(ImagePageInfo&) override { return Unsupported64(__LINE__, 2); }
    int VerifySecProt() override { return Unsupported64(__LINE__, 2); }
    int Read(ImagePageInfo&) override { return Unsupported64(__LINE__, 2); }
    virtual int ReadSecProt() { return Unsupported64(__LINE__, 2); }

    // FlashAlg side: the same defaults, naming this header.
    int PowerUp() override { return Unsupported64(__LINE__, 0); }
    int PowerDown() override { return Unsupported64(__LINE__, 0); }
    int IDCheck() override { return Unsupported64(__LINE__, 0); }
    int BlankCheck() override { return Unsupported64(__LINE__, 2); }
    int Erase() override { return Unsupported64(__LINE__, 2); }
    int Protect() override { return Unsupported64(__LINE__, 2); }
    int Function1(void*, int) override { return Unsupported64(__LINE__, 0); }
    int Function2(void*, int) override { return Unsupported64(__LINE__, 0); }
    int Function3(void*, int) override { return Unsupported64(__LINE__, 0); }
    int Op1(void*, int) override { return Unsupported64(__LINE__, 0); }
    int Op2(void*, int) override { return Unsupported64(__LINE__, 0); }
    int Op3(void*, int) override { return Unsupported64(__LINE__, 0); }
    int EraseBlock(int) override { return Unsupported64(__LINE__, 0); }
    int ProgramBlock(int) override { return Unsupported64(__LINE__, 0); }
    int ProtectBlock(int) override { return Unsupported64(__LINE__, 0); }

protected:
    int Unsupported64(int line, int result) {
        AlgRaise(m_FlashAPI_p, 33, uint16_t(line), "include/FlashAlg64", nullptr);
        return result;
    }
};
