// The records the module declares to the OS and to the host's loader, byte
// for byte (the same on every build: big-endian words).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "module/lm_records.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {

TEST(ConfigurationRecord, HeaderWordsAreBigEndian) {
    const uint8_t* r = lm_configuration.bytes;
    EXPECT_EQ(sizeof lm_configuration, 4164u);
    EXPECT_EQ(be::Load32(r + 0x00), 0x2BAD4ADAu);
    EXPECT_EQ(be::Load32(r + 0x04), 0x1000u);
    EXPECT_EQ(be::Load32(r + 0x08), 0x10Eu);
    EXPECT_EQ(be::Load32(r + 0x0C), 0u);
    EXPECT_EQ(be::Load32(r + 0x10), 0u);
    for (size_t off : {0x18u, 0x1Cu, 0x20u}) EXPECT_EQ(be::Load32(r + off), 0u) << off;
    char name[33] = {};
    std::memcpy(name, r + 0x24, 32);
    EXPECT_STREQ(name, "OSE load module");
    for (size_t i = std::strlen(name); i < 32; ++i) EXPECT_EQ(r[0x24 + i], 0) << i;
}

TEST(ConfigurationRecord, TextHoldsTheKeysInOrderAndTheRestIsNul) {
    const char* text = reinterpret_cast<const char*>(lm_configuration.bytes + 0x44);
    const std::string expected =
        "OSE_LM_IDENTITY=7B3D91EA\n"
        "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
        "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
        "OSE_LM_POOL_SIZE=0x8000\n"
        "OSE_LM_SUPERVISOR_MODE=YES\n"
        "OSE_LM_MAIN_NAME=7B3D91EA\n"
        "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
        "OSE_LM_MAIN_PRIORITY=20\n";
    EXPECT_EQ(std::string(text, 0x10E), expected);
    for (size_t i = 0x10E; i < 0x1000; ++i) ASSERT_EQ(text[i], 0) << "offset " << i;
}

TEST(SignatureBlock, HeaderAndKeyLines) {
    EXPECT_EQ(sizeof algo_signature, 1040u);
    EXPECT_STREQ(algo_signature.header, "Kestrova Corporation Algorithm");
    for (size_t i = std::strlen(algo_signature.header); i < 40; ++i) EXPECT_EQ(algo_signature.header[i], 0);

    const std::string text(algo_signature.text);
    // Lines separated by one line feed, the last without one.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    std::vector<std::pair<std::string, std::string>> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        pos = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>("OS", "OSE 4.3.1")));
    EXPECT_EQ(lines[1].first, "Compiler");
    EXPECT_FALSE(lines[1].second.empty());
    EXPECT_EQ(lines[2].first, "Builddate");
    EXPECT_EQ(lines[3], (std::pair<std::string, std::string>("Encryption", "1")));
    EXPECT_EQ(lines[4].first, "Signature");
    ASSERT_EQ(lines[4].second.size(), 44u);
    for (char c : lines[4].second) EXPECT_TRUE(std::isdigit(uint8_t(c)) || (c >= 'A' && c <= 'F')) << c;

    // "April 15 2012 23:05:41": full month name, day, year, 24-hour time.
    const std::string& date = lines[2].second;
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    bool month_ok = false;
    for (const char* m : kMonths) month_ok |= date.rfind(std::string(m) + " ", 0) == 0;
    EXPECT_TRUE(month_ok) << date;
    int d = 0, y = 0, hh = 0, mm = 0, ss = 0;
    char month[16] = {};
    EXPECT_EQ(std::sscanf(date.c_str(), "%15s %d %d %d:%d:%d", month, &d, &y, &hh, &mm, &ss), 6) << date;
    EXPECT_GE(y, 2000);
    EXPECT_LT(hh, 24);

    for (size_t i = text.size(); i < sizeof algo_signature.text; ++i) ASSERT_EQ(algo_signature.text[i], 0);
}

TEST(LoadModuleDeclaration, OneStaticProcessAndTheHeap) {
    ASSERT_EQ(ose_load_module.static_process_count, 1u);
    const OseStaticProcess& p = ose_load_module.static_processes[0];
    EXPECT_STREQ(p.name, "lm_alg_main");
    EXPECT_EQ(p.entry, &lm_alg_main);
    EXPECT_EQ(p.stack_size, 4000u);
    EXPECT_EQ(p.priority, 13);
    EXPECT_EQ(ose_load_module.heap_size, 108264u);
    EXPECT_EQ(ose_load_module.configuration, lm_configuration.bytes);
    EXPECT_EQ(ose_load_module.configuration_size, 4164u);
}

}  // namespace
