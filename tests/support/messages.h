// A message service for tests: records every message box (the catalogue's warnings among them),
// answers from a script, and turns a halt into an exception the test can catch.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/windows/message_box.h"
#include "shell/warning_boxes.h"

namespace velloran::test {

struct HaltRequested {
    int exitCode;
    std::string text;
};

class RecordingMessages final : public MessageService {
public:
    RecordingMessages() {
        setMessageService(this);
        showWarningsAsBoxes();
    }
    ~RecordingMessages() override {
        setWarningDesk(nullptr);
        setMessageService(nullptr);
    }

    int message(const MessageRequest& request) override {
        shown.push_back(request);
        if (answers.empty()) return request.defaultButton;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    [[noreturn]] void halt(int exitCode, std::string_view text) override {
        throw HaltRequested{exitCode, std::string(text)};
    }

    std::vector<MessageRequest> shown;
    std::deque<int> answers;  // answers to give, in order; the default button once empty
};

}  // namespace velloran::test
