#include "catalogue/open_check.h"

#include "catalogue/warnings.h"
#include "platform/error.h"
#include "platform/share_lock.h"

namespace velloran {

namespace {

// Holds only a reference, so the KeyedFile must outlive the adapter.
class KeyedDataFile final : public DataFile {
public:
    explicit KeyedDataFile(KeyedFile& file) : file_(file) {}
    void open(std::uint8_t mode) override { file_.open(mode); }
    void create() override { file_.create(); }
    void send(const std::string& command) override { file_.send(command); }
    void rebuildKeys() override { file_.rebuildKeys(); }
    std::string name() const override { return file_.name(); }

private:
    KeyedFile& file_;
};

}  // namespace

void OpenDataFile(DataFile& file, std::optional<std::uint8_t> create,
                  std::optional<std::uint8_t> mode) {
    const std::uint8_t openMode = mode.value_or(open_mode::Default);
    file.open(openMode);
    if (lastError() == error::FileLocked) {
        file.send("Recover=10");
        file.open(openMode);
    }
    switch (lastError()) {
    case error::NoError:
    case error::AlreadyOpen: return;
    case error::FileNotFound:
        if (!create) break;
        if (*create != 1) {
            ShowWarning(4, file.name());
            return;
        }
        file.create();
        if (lastError() != error::NoError) {
            ShowWarning(4, file.name());
            return;
        }
        file.open(openMode);
        if (lastError() == error::NoError) return;
        ShowWarning(5, file.name());
        return;
    case error::NotADataFile: ShowWarning(1, file.name()); return;
    case error::KeysInvalid:
        ShowWarning(2, file.name());
        file.rebuildKeys();
        if (lastError() != error::NoError) {
            ShowWarning(3, file.name());
            return;
        }
        file.open(openMode);
        break;
    default: break;
    }
    if (lastError() == error::NoError) return;
    if (ShowWarning(30, file.name()) != 0) warningDesk().halt(ErrorExitCode, "Disk Error");
}

void OpenDataFile(KeyedFile& file, std::optional<std::uint8_t> create,
                  std::optional<std::uint8_t> mode) {
    KeyedDataFile adapter(file);
    OpenDataFile(adapter, create, mode);
}

}  // namespace velloran
