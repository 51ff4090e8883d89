// The descriptive parts of progsim's --help. The sizes come from the
// compiled-in device definition, so the help tells what the module expects.
#include <string>

#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "options.h"

namespace progsim {

namespace {

// Makes the number a string so that + joins it to the text; a literal plus a bare integer would
// move a pointer instead.
std::string N(uint64_t v) { return std::to_string(v); }

}  // namespace

// The operations are asked for rather than written out, so the text follows a change of the
// defaults.
std::string HelpDescription() {
    return "Runs a job of the NAND programming algorithm on the simulated programmer: power-up, the\n"
           "operations in the order given, power-down; then one line per socket.\n"
           "Without any argument: the sample job (a generated image, factory bad blocks on sockets 2\n"
           "and 3, the default operations " +
           DefaultOperationsText() + ").";
}

// Builds the sizes up from word to page to block, widening to 64 bits before multiplying. With
// 16-bit words, 2048 main and 128 spare words, a page is 4096 + 256 = 4352 bytes.
std::string HelpFooter() {
    const StdNandParamsPins& a = devdef::alg_params;
    const uint32_t wordBytes = devdef::_parms.DataWidth / 8;
    const uint64_t mainBytes = uint64_t(a.MainWords) * wordBytes;
    const uint64_t spareBytes = uint64_t(a.SpareWords) * wordBytes;
    const uint64_t pageBytes = mainBytes + spareBytes;
    const uint64_t blockBytes = pageBytes * a.PagesPerBlock;
    // The mark word of a device with a wide bus: the definition's position
    // when it gives one, else the spare's first word.
    const uint32_t spec = devdef::_parms.BBMarkSpec;
    // Bit 15 says that the low 15 bits hold a position: 0x8005 gives word 5. Without bit 15 the
    // low bits are ignored and word 0 is used.
    const uint32_t markWord = (spec & 0x8000u) ? (spec & 0x7FFFu) : 0u;
    // Counted from the start of the page, where the main bytes come first: 4096 main bytes and
    // word 5 of two bytes give 4106, so the text names bytes 4106 and 4107.
    const uint64_t markByte = mainBytes + uint64_t(markWord) * wordBytes;

    return "The simulated device (device definition MTI_29C8GAZDKD_TFBGA137): " + N(a.DevBlocks) + " blocks of " +
           N(a.PagesPerBlock) + " pages;\n"
           "a page is " + N(pageBytes) + " bytes (" + N(mainBytes) + " main + " + N(spareBytes) + " spare, " +
           N(devdef::_parms.DataWidth) + "-bit words), a block " + N(blockBytes) + " bytes.\n"
           "\n"
           "Image (--image): raw pages one after the other, block after block; each page is its\n"
           "main bytes followed by its spare bytes (" + N(pageBytes) + " bytes a page, " + N(blockBytes) +
           " a block).\n"
           "Pages 0 and 1 of each block must carry 0xFFFF in the spare's bad-block mark word (spare\n"
           "word " + N(markWord) + ", bytes " + N(markByte) + " and " + N(markByte + 1) +
           " of the page): the first program of a job raises error 553 on\n"
           "a page that does not, unless the special feature \"Check BB Marker In DataFile\" is 0.\n"
           "Schemes with a bad-block mark format of their own check that one instead.\n"
           "\n"
           "Exit status: 0 every socket taking part passed, 1 a socket failed, 2 a usage or system\n"
           "error (bad options, a file that cannot be read or written, an error the algorithm raised).\n";
}

}  // namespace progsim
