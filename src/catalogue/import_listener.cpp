#include "catalogue/import_listener.h"

#include <utility>

#include "platform/call_list.h"

namespace velloran {

namespace {

CallList& listeners() {
    static CallList* l = new CallList;  // kept for the whole process
    return *l;
}

}  // namespace

ImportListener::ImportListener(std::function<void()> ended) {
    listeners().add(this, std::move(ended));
}

ImportListener::~ImportListener() { listeners().remove(this); }

void tellImportEnded() { listeners().callAll(); }

}  // namespace velloran
