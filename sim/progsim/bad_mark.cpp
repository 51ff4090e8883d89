// The form of the factory mark on new devices (--bad-mark).
#include "options.h"

namespace progsim {

// Splits the text at the first colon: the part before it chooses the words, the part after it the
// pages. With 0,5:0,last the text 0,5 goes to ParseFields, page 0 is listed and last_page is set.
BadMarkForm ParseBadMarkForm(const std::string& text) {
    const std::string what = "--bad-mark " + text;
    BadMarkForm f;
    const size_t colon = text.find(':');
    const std::string words = text.substr(0, colon);
    if (words == "spare")
        f.whole_spare = true;
    else
        f.words = ParseFields(words, ',', 0, what);
    if (colon == std::string::npos) return f;
    const std::string pages = text.substr(colon + 1);
    // A page list given here replaces the pages the form starts with; without a colon those stay.
    f.pages.clear();
    if (pages == "all") {
        f.all_pages = true;
        return f;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = pages.find(',', start);
        const std::string one = pages.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (one == "last")
            f.last_page = true;
        else
            f.pages.push_back(ParseNumber(one, what));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return f;
}

}  // namespace progsim
