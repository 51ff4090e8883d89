// The registered schemes and the order in which start-up registers them,
// which is also the order of the console listing and of the search by
// number. Each scheme file defines its entry BBScheme_<file> (see
// BBSchemeFrame.h); a scheme takes its place by declaring its entry below
// and replacing its comment line in the list. Every scheme appears once.
//
// The list is explicit on purpose: the order of static initialisers across
// files is unspecified, and a static library would drop scheme files that
// nothing references.
#include "bbm/BBSchemeFrame.h"
#include "bbm/BadBlockMgr.h"

extern const BBSchemeEntry BBScheme_BBMgr_None;
extern const BBSchemeEntry BBScheme_BBMgr_Skip;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_NO_OMAP_boot;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_OMAP_boot;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_V21;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_Table;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_SG_BBT_MPF;
extern const BBSchemeEntry BBScheme_BBMgr_Palm_MultiPartition;
extern const BBSchemeEntry BBScheme_BBMgr_PhoenixSkipType;
extern const BBSchemeEntry BBScheme_BBMgr_MTK_MTD_MP;
extern const BBSchemeEntry BBScheme_BBMgr_MixedStyleMPF;
extern const BBSchemeEntry BBScheme_BBMgr_ICERA;
extern const BBSchemeEntry BBScheme_BBMgr_ICERA_4bitECC;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Atmel_Largepage;
extern const BBSchemeEntry BBScheme_BBMgr_ReadBack;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_HCC_EFFS;
extern const BBSchemeEntry BBScheme_BBMgr_Block0OnlyType;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Monahans_ECC;
extern const BBSchemeEntry BBScheme_BBMgr_Magellan_Nav_Skip;
extern const BBSchemeEntry BBScheme_BBMgr_Thales_Nav_Skip;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_DPS;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_PrivateArea;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_RGB;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC3;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC5;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC4;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC2;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_Inventec;
extern const BBSchemeEntry BBScheme_BBMgr_1000_Logical_Block_Skip_2;
extern const BBSchemeEntry BBScheme_BBMgr_1000_Logical_Block_Skip;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_BBMark;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_PalmOne;
extern const BBSchemeEntry BBScheme_BBMgr_Qualcomm;
extern const BBSchemeEntry BBScheme_BBMgr_QualcommMPF;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MPF_OMAP;
extern const BBSchemeEntry BBScheme_BBMgr_QMPBRCMECC;
extern const BBSchemeEntry BBScheme_BBMgr_GenericMPF;
extern const BBSchemeEntry BBScheme_BBMgr_X_Loader_Skip;
extern const BBSchemeEntry BBScheme_BBMgr_NFC_ECC_Multiple_Partition;
extern const BBSchemeEntry BBScheme_BBMgr_Marvell;
extern const BBSchemeEntry BBScheme_BBMgr_QualcommMPF_21;
extern const BBSchemeEntry BBScheme_BBMgr_QualcommEFS;
extern const BBSchemeEntry BBScheme_BBMgr_Qualcomm6280EFS;
extern const BBSchemeEntry BBScheme_BBMgr_QualcommSkipEFS;
extern const BBSchemeEntry BBScheme_BBMgr_MPF_Uboot;
extern const BBSchemeEntry BBScheme_BBMgr_QMPwithSpecialBBM;
extern const BBSchemeEntry BBScheme_BBMgr_NFC_GMPF_LinBBT;
extern const BBSchemeEntry BBScheme_BBMgr_GMPF_NFC_IMX_ECC_BBT;
extern const BBSchemeEntry BBScheme_BBMgr_GMPF_NFC_IMX35_BBT;
extern const BBSchemeEntry BBScheme_BBMgr_EMP_SDKR2A;
extern const BBSchemeEntry BBScheme_BBMgr_MTK_WCT_V310;
extern const BBSchemeEntry BBScheme_BBMgr_PantechH9_Skip;
extern const BBSchemeEntry BBScheme_BBMgr_Voicemate2;
extern const BBSchemeEntry BBScheme_BBMgr_Voicemate2_1_27;
extern const BBSchemeEntry BBScheme_BBMgr_SAM_PocketMory;
extern const BBSchemeEntry BBScheme_BBMgr_InfinionMPF;
extern const BBSchemeEntry BBScheme_BBMgr_SkipMPF_MLC;
extern const BBSchemeEntry BBScheme_BBMgr_BH200_Broadcom;
extern const BBSchemeEntry BBScheme_BBMgr_NC_L300_04;
extern const BBSchemeEntry BBScheme_BBMgr_HarmanMPF;
extern const BBSchemeEntry BBScheme_BBMgr_HarmanMPF_V2;
extern const BBSchemeEntry BBScheme_BBMgr_MBBS_MPF;
extern const BBSchemeEntry BBScheme_BBMgr_MBBS_MPF_BCH4;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MPF_BTSS;
extern const BBSchemeEntry BBScheme_BBMgr_MPF_MECC;
extern const BBSchemeEntry BBScheme_BBMgr_MPF_IECC;
extern const BBSchemeEntry BBScheme_BBMgr_MODE5;
extern const BBSchemeEntry BBScheme_BBMgr_GBBM2;
extern const BBSchemeEntry BBScheme_BBMgr_FS;
extern const BBSchemeEntry BBScheme_BBMgr_SamMS;
extern const BBSchemeEntry BBScheme_BBMgr_GBBM2_PIA_RFS121;
extern const BBSchemeEntry BBScheme_BBMgr_ADI_XSR;
extern const BBSchemeEntry BBScheme_BBMgr_GBBM2_UPCB;
extern const BBSchemeEntry BBScheme_BBMgr_GBBM22_SMDImageFormat;
extern const BBSchemeEntry BBScheme_BBMgr_GBBM22_AMAX;
extern const BBSchemeEntry BBScheme_BBMgr_MODE4;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MX31;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MX51;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_iMX51_2Kpage;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_BBT;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_SG_BBT;
extern const BBSchemeEntry BBScheme_BBMgr_MTK_Android_NAND_6516;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_With_ReedSolomonECC;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_BCH24EC;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_with_Check_image_ECC;
extern const BBSchemeEntry BBScheme_BBMgr_Skip_MixedECC;
extern const BBSchemeEntry BBScheme_BBMgr_Monahans;
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v3;
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v41;
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v41_OMAP;
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v3_MVECC;
extern const BBSchemeEntry BBScheme_BBMgr_TI_XL_FFX3;
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v33;
extern const BBSchemeEntry BBScheme_BBMgr_Datalight_v33_BCM5892;
extern const BBSchemeEntry BBScheme_BBMgr_Monahans_FX41_MIX;
extern const BBSchemeEntry BBScheme_BBMgr_HyundaiTelecom;
extern const BBSchemeEntry BBScheme_BBMgr_MTK_WSP;
extern const BBSchemeEntry BBScheme_BBMgr_MTK_WCT;
extern const BBSchemeEntry BBScheme_BBMgr_MTK_FDM45;
extern const BBSchemeEntry BBScheme_BBMgr_MTK;
extern const BBSchemeEntry BBScheme_BBMgr_MTK_WCT_V306;
extern const BBSchemeEntry BBScheme_BBMgr_TD_HIFFS;
extern const BBSchemeEntry BBScheme_BBMgr_PAN_No_Map_Config;
extern const BBSchemeEntry BBScheme_BBMgr_PAN_No_Map;
extern const BBSchemeEntry BBScheme_BBMgr_Motorola_NAND;
extern const BBSchemeEntry BBScheme_BBMgr_Lexmark_RBA;
extern const BBSchemeEntry BBScheme_BBMgr_BootRom;
extern const BBSchemeEntry BBScheme_BBMgr_Monahans_with_BCH_ECC;
extern const BBSchemeEntry BBScheme_BBMgr_Monahans_InternalECC_V2;
extern const BBSchemeEntry BBScheme_BBMgr_Monahans_InternalECC;
extern const BBSchemeEntry BBScheme_BBMgr_Monahans_AtmelECC;

namespace {

// Number and display name of every scheme, in registration order.
const BBSchemeEntry* const kStartupOrder[] = {
    &BBScheme_BBMgr_None,  // 0 "None"
    &BBScheme_BBMgr_Skip,  // 1 "Skip Bad Blocks"
    &BBScheme_BBMgr_MODE4,  // 53 "Techsonic Mode4 style"
    &BBScheme_BBMgr_MODE5,  // 72 "Techsonic Mode5 style"
    &BBScheme_BBMgr_FS,  // 11 "File System style"
    &BBScheme_BBMgr_GBBM2,  // 33 "Samsung GBBM2"
    &BBScheme_BBMgr_GBBM2_UPCB,  // 28 "Samsung GBBM2_UPCB"
    &BBScheme_BBMgr_Skip_PalmOne,  // 39 "Skip PalmOne"
    &BBScheme_BBMgr_Voicemate2,  // 51 "Voicemate2"
    &BBScheme_BBMgr_Skip_BBMark,  // 60 "Skip with Specail Bad Block Mark"
    &BBScheme_BBMgr_SamMS,  // 16 "Samsung Windows CE style"
    &BBScheme_BBMgr_1000_Logical_Block_Skip,  // 21 "1000 Logical Block Skip"
    &BBScheme_BBMgr_1000_Logical_Block_Skip_2,  // 54 "1000 Logical Block Skip 2.0"
    &BBScheme_BBMgr_Voicemate2_1_27,  // 65 "Voicemate2"
    &BBScheme_BBMgr_Skip_Partition,  // 66 "Skip with Partition style"
    &BBScheme_BBMgr_Qualcomm,  // 6 "Qualcomm MSM6100 style"
    &BBScheme_BBMgr_QualcommMPF,  // 26 "Qualcomm Multiple Partition style"
    &BBScheme_BBMgr_QualcommEFS,  // 9 "Qualcomm MSM6100 EFS style"
    &BBScheme_BBMgr_Skip_Inventec,  // 88 "Skip_Inventec"
    &BBScheme_BBMgr_Skip_DPS,  // 84 "Skip with DPS"
    &BBScheme_BBMgr_Palm_MultiPartition,  // 93 "Palm MultiPartition"
    &BBScheme_BBMgr_Skip_RGB,  // 94 "Skip with Required Good Blocks"
    &BBScheme_BBMgr_GenericMPF,  // 116 "Generic Multiple Partition"
    &BBScheme_BBMgr_X_Loader_Skip,  // 114 "X-Loader Skip"
    &BBScheme_BBMgr_QualcommMPF_21,  // 115 "Qualcomm Multiple Partition v2.1"
    &BBScheme_BBMgr_Skip_MLC,  // 98 "Skip Bad Blocks for MLC"
    &BBScheme_BBMgr_GBBM22_SMDImageFormat,  // 95 "GBBM v2.2 for SMD Image Format"
    &BBScheme_BBMgr_Skip_PrivateArea,  // 107 "Skip Bad Blocks within PrivateArea"
    &BBScheme_BBMgr_Monahans,  // 108 "Monahans BBM"
    &BBScheme_BBMgr_GBBM22_AMAX,  // 112 "AMAX GBBM v2.2"
    &BBScheme_BBMgr_Skip_Partition_OMAP_boot,  // 120 "Skip with Partition style"
    &BBScheme_BBMgr_SAM_PocketMory,  // 111 "Samsung PocketMory Filesystem"
    &BBScheme_BBMgr_Datalight_v3,  // 76 "Datalight FlashFX Pro 3.0"
    &BBScheme_BBMgr_Marvell,  // 105 "Marvell File System"
    &BBScheme_BBMgr_MTK,  // 99 "MTK File Trans format"
    &BBScheme_BBMgr_PAN_No_Map,  // 127 "PAN No Map style"
    &BBScheme_BBMgr_NFC_ECC_Multiple_Partition,  // 129 "NFC MPF"
    &BBScheme_BBMgr_Skip_MX31,  // 134 "Skip_MX31"
    &BBScheme_BBMgr_Thales_Nav_Skip,  // 23 "Thales Navigation Skip"
    &BBScheme_BBMgr_Qualcomm6280EFS,  // 56 "Qualcomm MSM6280 EFS style"
    &BBScheme_BBMgr_Skip_MLC2,  // 138 "Skip bad blocks MLC2"
    &BBScheme_BBMgr_Skip_MLC4,  // 176 "Skip bad blocks MLC4"
    &BBScheme_BBMgr_Skip_MLC5,  // 186 "Skip bad blocks MLC5"
    &BBScheme_BBMgr_ReadBack,  // 140 "BBM_ReadBack"
    &BBScheme_BBMgr_TI_XL_FFX3,  // 141 "TI X-Loader and FFX3.0"
    &BBScheme_BBMgr_Datalight_v3_MVECC,  // 142 "FlashFX Pro 3.0 with MarvelECC"
    &BBScheme_BBMgr_Skip_Partition_NO_OMAP_boot,  // 149 "Skip with Partition style"
    &BBScheme_BBMgr_Magellan_Nav_Skip,  // 150 "Magellan Navigation large blocks"
    &BBScheme_BBMgr_QualcommSkipEFS,  // 43 "Qualcomm MSM EFS Skip"
    &BBScheme_BBMgr_ICERA,  // 152 "BBM ICERA"
    &BBScheme_BBMgr_InfinionMPF,  // 136 "Infinion Multiple Partitions style"
    &BBScheme_BBMgr_SkipMPF_MLC,  // 153 "Multiple Parition Skip for MLC"
    &BBScheme_BBMgr_Skip_MLC3,  // 139 "Skip bad blocks MLC3"
    &BBScheme_BBMgr_MixedStyleMPF,  // 156 "Mixed style Multiple Partition"
    &BBScheme_BBMgr_MTK_FDM45,  // 157 "MTK NAND FDM 4.5"
    &BBScheme_BBMgr_NFC_GMPF_LinBBT,  // 160 "Multi-Partition w NFC an BBT"
    &BBScheme_BBMgr_GBBM2_PIA_RFS121,  // 77 "Samsung GBBM2.2 For PIA File"
    &BBScheme_BBMgr_Skip_HCC_EFFS,  // 166 "Skip HCC EFFS"
    &BBScheme_BBMgr_GMPF_NFC_IMX_ECC_BBT,  // 173 "Generic MPF NFC_IMX_ECC & BBT"
    &BBScheme_BBMgr_Motorola_NAND,  // 174 "Motorola NAND"
    &BBScheme_BBMgr_EMP_SDKR2A,  // 146 "EMP File System for SDKR2A"
    &BBScheme_BBMgr_Skip_Atmel_Largepage,  // 181 "Skip with Atmel BBM Largepage"
    &BBScheme_BBMgr_BH200_Broadcom,  // 86 "BroadCom XOR Remapping"
    &BBScheme_BBMgr_Skip_MX51,  // 177 "Skip_MX51"
    &BBScheme_BBMgr_Skip_iMX51_2Kpage,  // 197 "Skip_iMX51_2Kpage"
    &BBScheme_BBMgr_MPF_Uboot,  // 184 "Multiple Partition Uboot"
    &BBScheme_BBMgr_Skip_Partition_Table,  // 183 "Skip in Partitions with Table"
    &BBScheme_BBMgr_HarmanMPF,  // 190 "Harman Multiple Partition style"
    &BBScheme_BBMgr_Skip_Monahans_ECC,  // 192 "Skip With Monahans ECC"
    &BBScheme_BBMgr_Monahans_AtmelECC,  // 201 "Monahans with AtmelECC"
    &BBScheme_BBMgr_Datalight_v33,  // 206 "Datalight FlashFX Pro 3.3"
    &BBScheme_BBMgr_PhoenixSkipType,  // 203 "Mixed style Multiple Partition"
    &BBScheme_BBMgr_Datalight_v33_BCM5892,  // 208 "FlashFX Pro 3.3 with BCM5892"
    &BBScheme_BBMgr_Block0OnlyType,  // 209 "Block 0 Only"
    &BBScheme_BBMgr_ADI_XSR,  // 172 "XSR with ADI solution"
    &BBScheme_BBMgr_MTK_WCT,  // 178 "MTK WCT/SE2/CS5 Style"
    &BBScheme_BBMgr_MTK_WSP,  // 148 "WSP NAND Training"
    &BBScheme_BBMgr_Datalight_v41,  // 210 "Datalight FlashFX Pro 4.1"
    &BBScheme_BBMgr_Datalight_v41_OMAP,  // 212 "FlashFX Pro 4.1 with OMAP"
    &BBScheme_BBMgr_MTK_MTD_MP,  // 213 "MTK_MTD_MP"
    &BBScheme_BBMgr_TD_HIFFS,  // 214 "MTK_MTD_MP"
    &BBScheme_BBMgr_Skip_Partition_V21,  // 215 "Skip with Partition V21 style"
    &BBScheme_BBMgr_Skip_MPF_OMAP,  // 217 "Qualcomm Multiple Partition style"
    &BBScheme_BBMgr_PAN_No_Map_Config,  // 169 "PAN No Map Config style"
    &BBScheme_BBMgr_GMPF_NFC_IMX35_BBT,  // 220 "Generic MPF NFC BBT ECC"
    &BBScheme_BBMgr_QMPwithSpecialBBM,  // 219 "QMP with Special BB Mark"
    &BBScheme_BBMgr_NC_L300_04,  // 182 "NComputing L300 0.4"
    &BBScheme_BBMgr_Lexmark_RBA,  // 222 "Lexmark RBA style"
    &BBScheme_BBMgr_HarmanMPF_V2,  // 221 "Harman Multiple Partition V2 style"
    &BBScheme_BBMgr_BootRom,  // 225 "Boot Rom"
    &BBScheme_BBMgr_Skip_SG_BBT,  // 227 "Skip_SG_BBT"
    &BBScheme_BBMgr_Monahans_InternalECC,  // 230 "Monahans with InternalECC"
    &BBScheme_BBMgr_Monahans_InternalECC_V2,  // 233 "Monahans with InternalECC V2"
    &BBScheme_BBMgr_MTK_WCT_V306,  // 185 "MTK WCT/SE2/CS5 Style V306"
    &BBScheme_BBMgr_MTK_WCT_V310,  // 232 "MTK WCT/SE2/CS5 Style V310"
    &BBScheme_BBMgr_Monahans_FX41_MIX,  // 236 "Monahans_FX41_MIX"
    &BBScheme_BBMgr_Skip_MPF_BTSS,  // 237 "Skip MPF BTSS"
    &BBScheme_BBMgr_QMPBRCMECC,  // 231 "QMP with BRCM ECC"
    &BBScheme_BBMgr_MTK_Android_NAND_6516,  // 238 "MTK Android Nand Writer 6516"
    &BBScheme_BBMgr_ICERA_4bitECC,  // 240 "BBM ICERA 4bit ECC"
    &BBScheme_BBMgr_Skip_With_ReedSolomonECC,  // 242 "Skip With ReedSolomonECC"
    &BBScheme_BBMgr_MBBS_MPF,  // 243 "Multi bad block scheme multi partition style"
    &BBScheme_BBMgr_PantechH9_Skip,  // 118 "Pantech Bad Block Management"
    &BBScheme_BBMgr_Skip_SG_BBT_MPF,  // 244 "Skip_SG_BBT_MPF"
    &BBScheme_BBMgr_HyundaiTelecom,  // 218 "HYUNDAI"
    &BBScheme_BBMgr_Skip_BBT,  // 247 "Skip BBT"
    &BBScheme_BBMgr_Monahans_with_BCH_ECC,  // 248 "Monahans with BCH ECC"
    &BBScheme_BBMgr_Skip_BCH24EC,  // 251 "Skip BCH24-EC"
    &BBScheme_BBMgr_MBBS_MPF_BCH4,  // 249 "Multi bad block scheme multi partition style"
    &BBScheme_BBMgr_MPF_MECC,  // 234 "MPF MECC"
    &BBScheme_BBMgr_Skip_with_Check_image_ECC,  // 254 "Skip with Check image ECC"
    &BBScheme_BBMgr_MPF_IECC,  // 257 "MPF IECC"
    &BBScheme_BBMgr_Skip_MixedECC,  // 259 "Skip with mixed ECC"
};

void RegisterBuiltInSchemes() {
    for (const BBSchemeEntry* e : kStartupOrder) {
        const int answer = BadBlockMgr::AddBBScheme(e->query);
        if (e->dummy) *e->dummy = answer;
    }
}

// Start-up registration, once, before any host call.
const bool kRegistered = (RegisterBuiltInSchemes(), true);

}  // namespace

BadBlockMgr::QueryFn BadBlockMgr::BBQ_Ptrs[kMaxSchemes] = {};
int BadBlockMgr::iNumBBQEntries = 0;

void BadBlockMgr::ModuleReset() {
    for (QueryFn& q : BBQ_Ptrs) q = nullptr;
    iNumBBQEntries = 0;
    RegisterBuiltInSchemes();
    (void)kRegistered;
}
