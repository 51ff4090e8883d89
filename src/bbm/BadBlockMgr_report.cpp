// BadBlockMgr: the checks after each power-up's bad-block reports and the
// event-log reports.
#include <cstdio>
#include <cstring>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "glue/LM_Phapi.h"

namespace {
const char kFile[] = "BadBlockMgr";
constexpr size_t kLogPiece = 85;
}  // namespace

bool BadBlockMgr::BadBlocksReadNotify() {
    if (!m_flashapi_p) return false;
    bool refused = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const uint32_t n = SocketNumChange(uint32_t(i) + 1);
        const uint32_t c = m_bad_blk_cnt[i];
        char msg[100];
        msg[0] = '\0';
        if (c > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%d, need:%d blocks", int(n), int(c + 1));
            m_bad_blk_cnt[i] = m_blk_bad_max;
        } else if (c == 0 || !m_bad_blk_tbl_p[i]) {
            continue;
        } else {
            const uint64_t goodEnd = uint64_t(m_req_good_start) + m_req_good_blocks;
            for (uint32_t k = 0; k < c && k < m_list_capacity; ++k) {
                const uint32_t b = m_bad_blk_tbl_p[i][k].BlockNum;
                if (b == 0) {
                    std::snprintf(msg, sizeof msg, "Block 0 is bad on Skt%d", int(n));
                    break;
                }
                if (b >= m_req_good_start && b < goodEnd) {
                    std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%d", int(n));
                    break;
                }
            }
            if (!msg[0]) continue;
        }
        m_flashapi_p->Post2EvtLog(msg);
        if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) refused = true;
    }
    return refused;
}

void BadBlockMgr::PostBadBlockInfo() {
    if (!m_flashapi_p) return;
    ++m_post_cnt;
    uint32_t most = 0;
    for (uint32_t c : m_bad_blk_cnt) most = c > most ? c : most;
    const size_t len = size_t(8) * most + 60;
    std::string buf(len, '\0');
    char* text = &buf[0];
    const uint16_t active = ActiveSockets();

    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        std::memset(text, 0, len);
        size_t used = size_t(std::snprintf(text, len, "Skt%d bad blocks= ", int(SocketNumChange(uint32_t(i) + 1))));
        if (active & (1u << i)) {
            used += size_t(std::snprintf(text + used, len - used, "<%2d>", int(m_bad_blk_found[i])));
            if (m_bad_blk_cnt[i] < m_bad_blk_found[i])
                used += size_t(
                    std::snprintf(text + used, len - used, " found(only %2d listed)", int(m_bad_blk_cnt[i])));
        } else {
            used += size_t(std::snprintf(text + used, len - used, "<disabled> "));
        }
        const uint32_t listed = m_bad_blk_tbl_p[i] ? m_bad_blk_cnt[i] : 0;
        for (uint32_t k = 0; k < listed && k < m_list_capacity; ++k) {
            char entry[16];
            const unsigned block = unsigned(m_bad_blk_tbl_p[i][k].BlockNum);
            const size_t n = size_t(std::snprintf(entry, sizeof entry, " %u,", block));
            // Block numbers of more than four digits could outgrow the text;
            // the check covers the entry itself, not only six characters.
            if (used + 6 >= len || used + n >= len) {
                ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
                return;
            }
            std::memcpy(text + used, entry, n + 1);
            used += n;
        }
        if (len > kLogPiece)
            MgrLogMsg(text, int(len));
        else
            m_flashapi_p->Post2EvtLog(text);
    }
}

void BadBlockMgr::MgrLogMsg(char* msg, int len) {
    if (!m_flashapi_p || !msg) return;
    const size_t n = len > 0 ? strnlen(msg, size_t(len)) : 0;
    if (len <= 0 || n == 0 || n <= kLogPiece) {
        // The text may fill its buffer without a terminator: post a copy.
        std::string whole(msg, len > 0 ? n : std::strlen(msg));
        m_flashapi_p->Post2EvtLog(whole.c_str());
        return;
    }
    // Every piece is posted: a long list is never cut short.
    size_t s = 0;
    while (s < n) {
        if (n - s <= kLogPiece) {
            m_flashapi_p->Post2EvtLog(std::string(msg + s, n - s).c_str());
            break;
        }
        size_t cut = 0;  // length of this piece
        for (size_t p = s + kLogPiece - 1; p > s; --p) {
            if (msg[p] == ',') {
                cut = p - s + 1;
                break;
            }
        }
        if (cut == 0) cut = kLogPiece;  // no comma to cut after: a full line
        m_flashapi_p->Post2EvtLog(std::string(msg + s, cut).c_str());
        s += cut;
    }
}
