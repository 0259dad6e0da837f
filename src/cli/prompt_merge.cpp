#include "cli/prompt_merge.h"

#include "cli/key_order.h"

namespace velloran::cli {

int compareKeys(const ComparedPrompt& a, const ComparedPrompt& b) {
    const int byFile = compareNoCase(a.file, b.file);
    return byFile != 0 ? byFile : compareNoCase(a.symbol, b.symbol);
}

FailedSide mergePrompts(const PromptStream& mine, const PromptStream& other,
                        const DifferenceSink& report) {
    ComparedPrompt a, b;
    StreamRead readA = mine(a);
    if (readA == StreamRead::Failed) return FailedSide::Mine;
    StreamRead readB = other(b);
    if (readB == StreamRead::Failed) return FailedSide::Other;
    while (readA == StreamRead::Prompt || readB == StreamRead::Prompt) {
        const int order = readA != StreamRead::Prompt   ? 1
                          : readB != StreamRead::Prompt ? -1
                                                        : compareKeys(a, b);
        if (order == 0) {
            if (a.name != b.name || a.type != b.type || a.line != b.line) report(&a, &b);
        } else if (order < 0) {
            report(&a, nullptr);
        } else {
            report(nullptr, &b);
        }
        if (order <= 0) {
            readA = mine(a);
            if (readA == StreamRead::Failed) return FailedSide::Mine;
        }
        if (order >= 0) {
            readB = other(b);
            if (readB == StreamRead::Failed) return FailedSide::Other;
        }
    }
    return FailedSide::None;
}

}  // namespace velloran::cli
