// A bad-block scheme for the power-up tests: its answers to the power-up
// questions (blocks to mark, report answers, mark styles, query pages,
// table pages, special marks) are set by the test, and everything the
// algorithm told it is recorded in order. The base keeps its lists, so
// PostBadBlockInfo and BadBlocksReadNotify behave as in every scheme.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace powertest {

class TestScheme : public BadBlockMgr {
public:
    static constexpr uint32_t kNumber = 4100;

    // One word of a page-check query: the scheme expects `value` at word
    // `word` of `page` (compare mask `mask`); a socket whose word differs
    // is bad for the scheme.
    struct CheckWord {
        int page = 0;
        uint32_t word = 0;
        uint16_t value = 0xFFFF;
        uint16_t mask = 0;
    };

    struct Config {
        // GetBlocksToMarkBad: the answer, the blocks per socket index and the
        // pages per block to write.
        int mark_result = 2;
        std::array<std::vector<uint32_t>, 4> mark_blocks;
        int mark_pages = 1;
        // ReportBadBlock answers non-zero for this block (-1: never).
        int64_t refuse_report_block = -1;
        // BadBlocksReadNotify answers true without failing anything.
        bool read_notify_true = false;
        int style = 0;  // BB_QueryStyle
        // Page check: the queries of every block (their count is
        // BB_MarkGetNumPages) and, when set, the high byte of every answer
        // (sockets that stop the style).
        std::vector<CheckWord> checks;
        uint8_t stop_sockets = 0;
        bool base_page_check = false;  // keep the base's query and analysis
        // Table: the pages to read, by index (block, page).
        std::vector<std::pair<int, int>> table_pages;
        // BB_TableAnalyzeResult answers 0 from this index on (-1: never).
        int table_refuse_from = -1;
        // BB_GetBadBlockInfo: answer, and whether to write the map found.
        bool info_answer = false;
        // Special mark descriptor (HasSpecialBBmark when not empty).
        std::vector<uint16_t> special_mark;
        uint32_t blk_bad_max = 0;  // 0: as constructed
    };
    struct Record {
        std::vector<std::string> events;                      // in call order
        std::vector<std::pair<uint16_t, uint32_t>> reports;   // ReportBadBlock (mask, block)
        std::vector<uint8_t> report_back;                     // the map ReportBackBadBlock got
        std::vector<std::pair<int, int>> page_queries;        // BB_MarkQueryPage (query, block)
        std::vector<std::array<std::vector<uint8_t>, 4>> table_reads;  // pages as handed over, bytes
        std::map<uint32_t, uint8_t> found;                    // the scheme's own bad blocks
        int cleanups = 0;
    };
    static Config config;
    static Record record;

    static void Reset();
    static void Register();

    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    int ReportBadBlock(uint16_t mask, uint32_t block) override;
    int ReportBackBadBlock(uint8_t* map) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    void PostBadBlockInfo() override;
    int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* blankPage, int* markPages) override;
    void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks) override;
    bool HasSpecialBBmark() override { return !config.special_mark.empty(); }
    uint16_t* GetSpecialBBmark() override;
    int BB_QueryStyle() override { return config.style; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int query, int block, int& page, uint16_t* data, uint16_t* mask) override;
    int BB_MarkAnalyzePageResult(int query, int block, uint16_t* result) override;
    int BB_MarkGetNumPages(int block) override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
    int BB_TableGetNumPages() override { return int(config.table_pages.size()); }
    bool BB_GetBadBlockInfo(uint8_t* map) override;
};

}  // namespace powertest
