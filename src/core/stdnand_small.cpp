// Small StdNand operations of the class tree.
#include "core/stdnand.h"
#include "platform/ose.h"

int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}
