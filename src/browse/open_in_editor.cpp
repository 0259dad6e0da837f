#include "browse/open_in_editor.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/detached_program.h"
#include "platform/editor_command.h"
#include "platform/text/text.h"
#include "platform/text/text_file.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window_service.h"

namespace velloran {

namespace {

// getenv gives null for an unset variable, which a string cannot be built from; unset and empty
// thus look alike to the caller.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The error_code form reports failure without throwing, and "/" then serves as the base for
// relative names.
std::string currentDirectory() {
    std::error_code failed;
    const std::filesystem::path here = std::filesystem::current_path(failed);
    return failed ? std::string("/") : here.string();
}

void tellNotStarted(const std::string& command, const std::string& why) {
    MessageRequest request;
    request.title = EditorNotStarted;
    request.text = "The editor could not be started.\n\nCommand: " + command + "\n\n" + why +
                   "\n\nThe editor command is set under Edit > Preferences.";
    request.icon = icon::Exclamation;
    messages().message(request);
}

}  // namespace

void OpenInEditor(std::string_view fileName, std::int32_t lineNumber) {
    const std::string file(trimTrailing(fileName));
    if (file.empty()) return;
    const std::string userCommand = windows().setting(EditorCommandSetting);
    const std::string visual = environment("VISUAL");
    const std::string editor = environment("EDITOR");
    // The command as the user knows it: the one set, or the default it stands for.
    const CommandWords defaults = defaultEditorCommand(visual, editor);
    std::string shown = userCommand;
    if (userCommand.find_first_not_of(" \t\n") == std::string::npos) {
        shown = !defaults.refused() ? commandLineOf(defaults.words)
                : !visual.empty()   ? visual
                                    : editor;
    }
    // The editor gets the name's bytes as they are on disk, which for a name that is not UTF-8
    // are not those the catalogue stores.
    const CommandWords command =
        editorCommand(userCommand, visual, editor,
                      absolutePath(nameOnDisk(file), currentDirectory()), lineNumber);
    if (command.refused()) {
        tellNotStarted(shown, command.error);
        return;
    }
    std::string why;
    if (!startDetached(command.words, why)) tellNotStarted(shown, why);
}

}  // namespace velloran
