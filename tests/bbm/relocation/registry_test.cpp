// The relocation schemes in the registry: number, display name and file.
#include <gtest/gtest.h>

#include <string>

#include "bbm/BadBlockMgr.h"

namespace {

// Looks up thirteen relocation schemes by number and checks what their query functions answer.
// GetBBSchemeCallBack turns a number into a query function, which then supplies the display name,
// the source file name and the constructor in turn. The numbers and strings are fixed
// expectations, so renumbering or renaming a scheme has to be matched in the table here.
TEST(RelocationSchemes, AreRegisteredUnderTheirNumbers) {
    struct Row {
        int number;
        const char* name;
        const char* file;
    };
    const Row rows[] = {
        {108, "Monahans BBM", "BBMgr_Monahans"},
        {201, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC"},
        {230, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC"},
        {233, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2"},
        {248, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC"},
        {225, "Boot Rom", "BBMgr_BootRom"},
        {222, "Lexmark RBA style", "BBMgr_Lexmark_RBA"},
        {174, "Motorola NAND", "BBMgr_Motorola_NAND"},
        {127, "PAN No Map style", "BBMgr_PAN_No_Map"},
        {169, "PAN No Map Config style", "BBMgr_PAN_No_Map_Config"},
        {214, "MTK_MTD_MP", "BBMgr_TD_HIFFS"},
        {148, "WSP NAND Training", "BBMgr_MTK_WSP"},
        {218, "HYUNDAI", "BBMgr_HyundaiTelecom"},
    };
    // The registry is reset before the first lookup, so the results do not depend on what an
    // earlier test left in it.
    BadBlockMgr::ModuleReset();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        BadBlockMgr::QueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(row.number, &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, row.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &file));
        // The file answer carries a parent-directory prefix with a backslash and the .cpp suffix,
        // while the table holds just the bare name.
        EXPECT_EQ(std::string(static_cast<const char*>(file)), std::string("..\\") + row.file + ".cpp");
        void* ctor = nullptr;
        // The constructor is only checked for presence; no scheme is built here.
        EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCT, &ctor));
        EXPECT_NE(ctor, nullptr);
    }
}

}  // namespace
