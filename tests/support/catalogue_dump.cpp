/*
 * Walks the open catalogue through views and turns its records into plain values or text that
 * outlive the view. A view takes its order before it is opened, and each successful next() leaves
 * the record in the shared PRO or TEM buffer, from which it is copied before the next step. The
 * text listings also record how the read ended, so a broken key order shows up as a difference in
 * the text.
 */
#include "support/catalogue_dump.h"

#include "catalogue/tables.h"
#include "catalogue/warnings.h"
#include "platform/error.h"
#include "platform/storage/view.h"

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

namespace {

// Reads `file` in `order` into text, a line per record made by `line`.
template <typename Line>
std::string listing(KeyedFile& file, KeyNumber order, int limit, Line line) {
    std::string out;
    View view(file);
    view.setOrder(order);
    view.open();
    int records = 0;
    while (view.next()) {
        // Guards against a key that leads round in circles: with a limit of 2, a third record adds
        // "endless" in place of its line and stops the loop.
        if (++records > limit) {
            out += "endless\n";
            break;
        }
        out += line() + "\n";
    }
    // Running out of records is the normal end and adds nothing. After the "endless" break no end
    // was reached, so the error is not consulted; otherwise it is read before close() runs.
    if (records <= limit && lastError() != error::NoMoreRecords) {
        out += "error " + std::to_string(lastError()) + ": " + errorDescription() + "\n";
    }
    view.close();
    return out;
}

}  // namespace

std::vector<std::string> listingsInEveryOrder(int limit) {
    // Shared by the four prompt orders, so that their texts differ only in the sequence of lines.
    const auto prompt = [] {
        return std::to_string(PRO.TEMPLATEFILEID) + "\t" + std::to_string(PRO.LINENUMBER) + "\t" +
               std::string(PRO.PROMPTSYMBOL.value()) + "\t" + std::string(PRO.PROMPTNAME.value()) +
               "\t" + std::string(PRO.PROMPTTYPE.value());
    };
    std::vector<std::string> out;
    out.push_back(listing(TEMPLATE(), key::TEM_TEMPLATEFILEKEY, limit, [] {
        return std::to_string(TEM.TEMPLATEID) + "\t" + std::string(TEM.TEMPLATEFILE.value()) +
               "\t" + std::string(TEM.TEMPLATENAME.value());
    }));
    for (KeyNumber order : {key::PRO_PROMPTSYMBOLKEY, key::PRO_PROMPTNAMEKEY,
                            key::PRO_PROMPTFILESYMBOLKEY, key::PRO_PROMPTFILENAMEKEY}) {
        out.push_back(listing(PROMPTS(), order, limit, prompt));
    }
    return out;
}

}  // namespace velloran::test
