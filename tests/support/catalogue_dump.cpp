#include "support/catalogue_dump.h"

#include "catalogue/tables.h"
#include "platform/view.h"

namespace velloran::test {

// Every stored prompt, in PRO:PROMPTFILESYMBOLKEY order.
std::vector<StoredPrompt> storedPrompts() {
    std::vector<StoredPrompt> out;
    View view(PROMPTS());
    view.setOrder(key::PRO_PROMPTFILESYMBOLKEY);
    view.open();
    while (view.next()) {
        out.push_back({PRO.TEMPLATEFILEID, PRO.LINENUMBER, std::string(PRO.PROMPTSYMBOL.value()),
                       std::string(PRO.PROMPTNAME.value()), std::string(PRO.PROMPTTYPE.value())});
    }
    view.close();
    return out;
}

// Every stored template, in TEM:TEMPLATEIDKEY order.
std::vector<StoredTemplate> storedTemplates() {
    std::vector<StoredTemplate> out;
    View view(TEMPLATE());
    view.setOrder(key::TEM_TEMPLATEIDKEY);
    view.open();
    while (view.next()) {
        out.push_back({TEM.TEMPLATEID, std::string(TEM.TEMPLATEFILE.value()),
                       std::string(TEM.TEMPLATENAME.value())});
    }
    view.close();
    return out;
}

}  // namespace velloran::test
