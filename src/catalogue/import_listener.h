// Telling the windows of this program that one of its imports has ended, on whatever thread it
// ran: a window that shows the catalogue posts itself an event from the call and reads again.
#pragma once

#include <functional>

namespace velloran {

// While it lives, calls `ended` on the importing thread each time an import of this program
// has ended, stored or not. The destructor waits for a call under way.
class ImportListener {
public:
    explicit ImportListener(std::function<void()> ended);
    ~ImportListener();
    ImportListener(const ImportListener&) = delete;
    ImportListener& operator=(const ImportListener&) = delete;
};

// Calls every listener; the import calls it once its batches have ended.
void tellImportEnded();

}  // namespace velloran
