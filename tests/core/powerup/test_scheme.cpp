/*
 * Answers a bad-block manager's virtual calls from a static Config that the test fills in, and
 * logs the calls in a static Record. Register hands over Query, which answers out of gRecord; that
 * entry carries Construct, through which the scheme object is built. Because both structs are
 * static, the answers can be set before any object exists and the record can be read without a
 * pointer to it. They also outlive each object, so tests that must not see each other's state need
 * a Reset between them.
 */
#include "core/powerup/test_scheme.h"

#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "platform/bytes.h"

namespace powertest {

TestScheme::Config TestScheme::config;
TestScheme::Record TestScheme::record;

namespace {
BBSchemeRecord gRecord = {"Power-up test scheme", "..\\test_scheme.cpp", int(TestScheme::kNumber),
                          &TestScheme::Construct, 0};
bool Query(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }

std::string Hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%X", unsigned(v));
    return t;
}
}  // namespace

// GetBlocksToMarkBad and GetSpecialBBmark hand out pointers into the config's vectors, so pointers
// obtained earlier must not be used after this.
void TestScheme::Reset() {
    config = Config();
    record = Record();
}

void TestScheme::Register() { BadBlockMgr::AddBBScheme(&Query); }

BadBlockMgr* TestScheme::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<TestScheme>(params); }

void TestScheme::Initialize() {
    // 0 keeps the limit the constructor set. The override goes in ahead of the base's Initialize,
    // so anything computed there already sees it.
    if (config.blk_bad_max) m_blk_bad_max = config.blk_bad_max;
    BadBlockMgr::Initialize();
}

void TestScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    // Identity mapping: logical block 5 is block 5 on every socket, and bad blocks are not
    // skipped.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical;
}

int TestScheme::ReportBadBlock(uint16_t mask, uint32_t block) {
    record.events.push_back("ReportBadBlock(" + Hex(mask) + ", " + std::to_string(block) + ")");
    record.reports.emplace_back(mask, block);
    BadBlockMgr::ReportBadBlock(mask, block);
    // Compared in 64 bits, so the default -1 matches no block number, not even 0xFFFFFFFF. A
    // refused block has still been recorded and passed to the base.
    return int64_t(block) == config.refuse_report_block ? 1 : 0;
}

int TestScheme::ReportBackBadBlock(uint8_t* map) {
    record.events.push_back("ReportBackBadBlock");
    // Copies m_dev_blocks bytes, so the map must be at least that long; the record stays valid
    // once the caller's buffer is gone.
    record.report_back.assign(map, map + m_dev_blocks);
    return 0;
}

void TestScheme::NewDevicesNotify() {
    record.events.push_back("NewDevicesNotify");
    BadBlockMgr::NewDevicesNotify();
}

bool TestScheme::BadBlocksReadNotify() {
    record.events.push_back("BadBlocksReadNotify");
    // Returns ahead of the base call, so nothing the base would do here happens.
    if (config.read_notify_true) return true;
    return BadBlockMgr::BadBlocksReadNotify();
}

void TestScheme::PostBadBlockInfo() {
    record.events.push_back("PostBadBlockInfo");
    BadBlockMgr::PostBadBlockInfo();
}

int TestScheme::GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* blankPage, int* markPages) {
    record.events.push_back("GetBlocksToMarkBad");
    // With 2, the default, all four output arguments stay as the caller passed them; any other
    // result fills them in.
    if (config.mark_result == 2) return 2;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        counts[s] = int(config.mark_blocks[s].size());
        // The arrays still belong to config, which must not change while the caller uses them. An
        // empty list gives a null pointer with count 0.
        blocks[s] = config.mark_blocks[s].empty() ? nullptr : config.mark_blocks[s].data();
    }
    // The mark page: zeros in the first main word.
    blankPage[0] = blankPage[1] = 0;
    *markPages = config.mark_pages;
    return config.mark_result;
}

void TestScheme::CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks) {
    // The lists belong to config, so there is nothing to free: the caller's view is cleared and
    // the call counted.
    ++record.cleanups;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        counts[s] = 0;
        blocks[s] = nullptr;
    }
}

uint16_t* TestScheme::GetSpecialBBmark() {
    return config.special_mark.empty() ? nullptr : config.special_mark.data();
}

int TestScheme::BB_InitialHandleBBMark() {
    record.events.push_back("BB_InitialHandleBBMark");
    // The analysis steps OR socket bits into found, so leftovers of an earlier scan would mix with
    // the new result.
    record.found.clear();
    return 1;
}

int TestScheme::BB_MarkGetNumPages(int block) {
    if (config.base_page_check) return 1;
    (void)block;
    return int(config.checks.size());
}

int TestScheme::BB_MarkQueryPage(int query, int block, int& page, uint16_t* data, uint16_t* mask) {
    record.page_queries.emplace_back(query, block);
    if (config.base_page_check) return BadBlockMgr::BB_MarkQueryPage(query, block, page, data, mask);
    // A query index beyond the configured checks throws std::out_of_range. Only entry c.word of
    // data and mask is written; the rest keeps what the caller put there.
    const CheckWord& c = config.checks.at(size_t(query));
    page = c.page;
    data[c.word] = c.value;
    mask[c.word] = c.mask;
    return 0;
}

int TestScheme::BB_MarkAnalyzePageResult(int query, int block, uint16_t* result) {
    if (config.base_page_check) return BadBlockMgr::BB_MarkAnalyzePageResult(query, block, result);
    // The low four bits are one per socket. A result word of 0x0005 marks the block bad on sockets
    // 0 and 2; with stop_sockets 0x01 the answer is 0x0105.
    const uint8_t bad = uint8_t(result[config.checks.at(size_t(query)).word] & 0x0F);
    // Guarded by bad because operator[] would otherwise create an entry for a good block.
    if (bad) record.found[uint32_t(block)] = uint8_t(record.found[uint32_t(block)] | bad);
    return int(bad) | (int(config.stop_sockets) << 8);
}

int TestScheme::BB_TableQueryPage(int index, int& block, int& page) {
    block = config.table_pages.at(size_t(index)).first;
    page = config.table_pages.at(size_t(index)).second;
    return 1;
}

// A table page lists bad blocks as big-endian 16-bit words from word 0 on,
// ended by 0xFFFF.
int TestScheme::BB_TableAnalyzeResult(int index, uint16_t** pages) {
    std::array<std::vector<uint8_t>, 4> copy;
    const uint32_t bytes = m_page_sz_words * 2;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pages[s]);
        copy[s].assign(p, p + bytes);
        for (uint32_t w = 0; w < m_page_sz_words; ++w) {
            // Bytes 00 05 name block 5. Numbers from m_dev_blocks up are skipped without ending
            // the list, and a page lacking the end word is read to its last word.
            const uint16_t b = be::Load16(p + 2 * w);
            if (b == 0xFFFF) break;
            if (b < m_dev_blocks) record.found[b] = uint8_t(record.found[b] | (1u << s));
        }
    }
    record.table_reads.push_back(copy);
    // The refused page has already been parsed and recorded: with 1, page 0 is accepted and page 1
    // refused, yet the blocks of both are in found.
    if (config.table_refuse_from >= 0 && index >= config.table_refuse_from) return 0;
    return 1;
}

bool TestScheme::BB_GetBadBlockInfo(uint8_t* map) {
    record.events.push_back("BB_GetBadBlockInfo");
    if (!config.info_answer) return false;
    // Writes only the blocks found; the map's other entries keep the caller's values.
    for (const auto& kv : record.found) map[kv.first] = kv.second;
    return true;
}

}  // namespace powertest
