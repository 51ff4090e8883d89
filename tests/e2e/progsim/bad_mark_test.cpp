// The form of the factory mark on new devices (--bad-mark): where it lands
// on the device, and that it reaches a scheme whose mark descriptor looks
// at other spare words than the part's own mark.
#include <gtest/gtest.h>

#include "e2e/progsim/progsim_test_util.h"

namespace {

using namespace progsimtest;

constexpr size_t kSpare = 2048;  // main bytes of a page: the spare area starts here

TEST(ProgsimBadMark, TheFormPutsZeroWordsWhereItSaysAndNowhereElse) {
    struct Row {
        const char* form;  // empty: the default
        std::vector<uint32_t> pages;
        std::vector<uint32_t> words;  // of the spare area, 16-bit
    };
    std::vector<uint32_t> spare(32), all{0, 1, 2, 3};
    for (uint32_t w = 0; w < 32; ++w) spare[w] = w;
    const Row rows[] = {
        {"", {0, 1}, {0}},
        {"0,5", {0, 1}, {0, 5}},
        {"0,26,27:0,last", {0, 3}, {0, 26, 27}},
        {"spare:all", all, spare},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.form);
        std::vector<std::vector<uint8_t>> pages;
        progsim::JobHooks hooks;
        hooks.inspect = [&](sim::NandDevice* const dev[4]) {
            for (uint32_t p = 0; p < 4; ++p) pages.push_back(dev[0]->RawPage(12, p));  // user socket 4
        };
        std::vector<std::string> args = {"--geometry", "16x4", "--bad", "4:12", "-q", "idcheck"};
        if (*r.form) args.insert(args.end(), {"--bad-mark", r.form});
        ASSERT_EQ(RunInProcess(args, hooks).status, 0);
        ASSERT_EQ(pages.size(), 4u);
        for (uint32_t p = 0; p < 4; ++p) {
            std::vector<uint8_t> want(2112, 0xFF);
            if (std::find(r.pages.begin(), r.pages.end(), p) != r.pages.end())
                for (uint32_t w : r.words) want[kSpare + 2 * w] = want[kSpare + 2 * w + 1] = 0x00;
            EXPECT_EQ(FirstDifference(pages[p], want), "") << "page " << p;
        }
    }
}

TEST(ProgsimBadMark, ASchemeThatReadsOtherWordsSeesTheBlockOnlyWithAFormThatHasThem) {
    // Scheme 146 takes a block as bad when spare words 0, 1 and 5 all hold
    // the mark; it erases one whose mark it does not see.
    struct Row {
        const char* form;
        int status;
    };
    const Row rows[] = {{"", 2}, {"0,5", 2}, {"0,1,5", 0}, {"0,1,5:1", 0}, {"spare", 0}, {"spare:all", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.form);
        std::vector<std::string> args = {"--geometry", "16x4", "--scheme", "146", "--bad", "4:12", "-q",
                                         "erase",      "program",  "verify"};
        if (*r.form) args.insert(args.end(), {"--bad-mark", r.form});
        const InProcess p = RunInProcess(args);
        EXPECT_EQ(p.status, r.status) << p.out << p.err;
        EXPECT_EQ(p.err.find("erase of factory-bad block 12") == std::string::npos, r.status == 0) << p.err;
    }
}

TEST(ProgsimBadMark, FormsOutsideThePartOrMalformedAreUsageErrors) {
    const std::pair<const char*, const char*> rows[] = {
        {"32", "spare word 32 is outside the spare area (32 words)"},
        {"0:4", "page 4 is outside the block (4 pages)"},
        {"0:x", "--bad-mark 0:x"},
        {"", "--bad-mark"},
        {"spare:", "--bad-mark spare:"},
    };
    for (const auto& [form, message] : rows) {
        SCOPED_TRACE(form);
        const InProcess p = RunInProcess({"--geometry", "16x4", "--bad", "4:12", "--bad-mark", form, "idcheck"});
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.err.find(message), std::string::npos) << p.err;
    }
}

}  // namespace
