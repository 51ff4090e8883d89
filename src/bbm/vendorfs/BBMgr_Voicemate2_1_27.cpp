// "Voicemate2" (scheme 65): the later firmware layout. Four or five language
// regions end at the device end; before them a management block of its own,
// seven pairs, two quadruples that each carry an address table, and plain
// skip areas.
#include "bbm/BBSchemeFrame.h"
#include "bbm/vendorfs/BBMgr_Voicemate2.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Voicemate2_1_27";
const char kLanguageCnt[] = "Voicemate2 - language cnt";
}  // namespace

class BBMgr_Voicemate2_1 : public BBMgr_Voicemate2 {
public:
    using BBMgr_Voicemate2::BBMgr_Voicemate2;
    ~BBMgr_Voicemate2_1() override { dbgprintf("BBMgr_Voicemate2_1: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Voicemate2_1>(params); }

    void Initialize() override {
        uint32_t count = 0;
        if (!BB_SF_REQUIRED(kLanguageCnt, &count, kFile)) return;
        if (count != 4 && count != 5) {
            Raise(553, __LINE__, kFile, "Parameter out of range: Voicemate2 - language cnt ");
            return;
        }
        m_langCnt = count;
        BBMgr_Voicemate2::Initialize();
    }

protected:
    // Areas: [0] B1, [1..7] P1..P7, [8] Q1, [9] Q2.
    uint32_t LanguageCount() const override { return m_langCnt; }
    uint32_t LanguageBase() const override { return m_dev_blocks - m_langCnt * kLanguageBlocks; }

    void FixedEntries(int s) override {
        Store_Address_Into_Managment_Block(s, 1, 65);
        Store_Address_Into_Managment_Block(s, 22, 129);
        Store_Address_Into_Managment_Block(s, 24, 385);
        Store_Address_Into_Managment_Block(s, 26, 449);
    }

    void Layout(int s) override {
        Store_Address_Into_Managment_Block(s, 0, Search_Valid_Block(s, 1));
        const uint32_t B1 = Search_Valid_Block(s, 65);
        m_area[s][0] = B1;
        Store_Address_Into_Managment_Block(s, 2, B1);
        uint32_t from = B1 + 1;
        for (uint32_t i = 0; i < 7; ++i) {
            const uint32_t P = Assign_Dynamic_Region(s, from, 2);
            m_area[s][1 + i] = P;
            Store_Address_Into_Managment_Block(s, 3 + 2 * i, P);
            Store_Address_Into_Managment_Block(s, 4 + 2 * i, P + 2);
            from = P + 2;
        }
        const uint32_t Q1 = Assign_Dynamic_Region(s, from, 4);
        const uint32_t Q2 = Assign_Dynamic_Region(s, Q1 + 4, 4);
        m_area[s][8] = Q1;
        m_area[s][9] = Q2;
        Store_Address_Into_Managment_Block(s, 17, Q1);
        Store_Address_Into_Managment_Block(s, 18, Q1 + 4);
        Store_Address_Into_Managment_Block(s, 19, Q2);
        Store_Address_Into_Managment_Block(s, 20, Q2 + 4);
        Store_Address_Into_Managment_Block(s, 21, Q2 + 4);
        Store_Address_Into_Managment_Block(s, 23, Search_Valid_Block(s, 129));
        Store_Address_Into_Managment_Block(s, 25, Search_Valid_Block(s, 385));
    }

    uint32_t TranslateFixed(int s, uint32_t l) const override {
        if (l == 0) return SkipWalk(s, 0, 0);
        if (l <= 64) return SkipCapped(s, l, 1, 65);
        if (l == 65) return m_area[s][0];
        if (l <= 79) return m_area[s][1 + (l - 66) / 2] + (l - 66) % 2;
        if (l <= 83) return m_area[s][8] + (l - 80);
        if (l <= 87) return m_area[s][9] + (l - 84);
        if (l <= 128) return 128;
        if (l <= 384) return SkipCapped(s, l, 129, 385);
        if (l <= 448) return SkipCapped(s, l, 385, 449);
        return SkipCapped(s, l, 449, LanguageBase());
    }

    uint32_t FixedTableCount() const override { return 2; }
    TableBlock FixedTable(uint32_t i) const override { return i == 0 ? TableBlock{80, 81, false} : TableBlock{84, 85, false}; }
    uint32_t FixedTarget(int s, uint32_t i) const override { return m_area[s][i == 0 ? 8 : 9] + 2; }

private:
    uint32_t m_langCnt = 4;
};

namespace {
BBSchemeRecord gRecord = {"Voicemate2", "..\\BBMgr_Voicemate2_1_27.cpp", 65, &BBMgr_Voicemate2_1::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Voicemate2_1_27 = {QueryBBScheme, &gRecord._BBDummy};
