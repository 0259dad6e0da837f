#include "platform/error.h"

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

namespace velloran {

namespace {

struct ErrorState {
    ErrorCode code = error::NoError;
    std::string driverText;  // for code 90: the driver's message
    std::string driverCode;  // for code 90: the driver's own code, as text
};

// Set when the thread's own state has been destroyed. At exit, the main thread's thread-local
// objects go before the objects with static storage, whose destructors (a keyed file that is
// still open closes itself) set errors too; from then on they get `late`.
thread_local bool stateGone = false;

struct ThreadState : ErrorState {
    ~ThreadState() { stateGone = true; }
};

ErrorState& state() {
    thread_local ThreadState s;
    if (stateGone) {
        static ErrorState* const late = new ErrorState;  // never destroyed
        return *late;
    }
    return s;
}

}  // namespace

ErrorCode lastError() { return state().code; }

void setError(ErrorCode code) {
    auto& s = state();
    s.code = code;
    s.driverText.clear();
    s.driverCode.clear();
}

void setDriverError(std::string_view text, std::string_view code) {
    auto& s = state();
    s.code = error::DriverError;
    s.driverText.assign(text);
    s.driverCode.assign(code);
}

void setErrorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR: setError(error::FileNotFound); break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: setError(error::AccessDenied); break;
    default:
        setDriverError(std::system_category().message(errnoValue), std::to_string(errnoValue));
        break;
    }
}

bool mayPassByItself(ErrorCode code, std::string_view driverCode) {
    if (code == error::FileLocked) return true;
    if (code != error::DriverError) return false;
    int number = 0;
    const auto [end, failure] =
        std::from_chars(driverCode.data(), driverCode.data() + driverCode.size(), number);
    if (failure != std::errc() || end != driverCode.data() + driverCode.size()) return false;
    // SQLite's own codes (an extended code keeps its primary one in the low byte): an I/O
    // error (10) and a full database or disk (13). Neither is an errno value this service
    // passes on as a driver code, as EACCES becomes error 5.
    constexpr int SqliteIoError = 10;
    constexpr int SqliteFull = 13;
    const int primary = number >= 256 ? (number & 0xFF) : number;
    if (primary == SqliteIoError || primary == SqliteFull) return true;
    // The system's own, from a call this service made itself.
    return number == EIO || number == ENOSPC || number == EFBIG || number == EDQUOT;
}

const std::string& driverErrorText() { return state().driverText; }
const std::string& driverErrorCode() { return state().driverCode; }

std::string_view errorText(ErrorCode code) {
    switch (code) {
    case error::NoError: return "No error";
    case error::FileNotFound: return "File Not Found";
    case error::AccessDenied: return "Access Denied";
    case error::FileLocked: return "File Is In Use By Another Program";
    case error::NoMoreRecords: return "No More Records";
    case error::RecordNotFound: return "Record Not Found";
    case error::FileNotOpen: return "File Not Open";
    case error::DuplicateKey: return "Creates Duplicate Key";
    case error::KeysInvalid: return "Invalid Key File";
    case error::NotADataFile: return "Invalid Data File";
    case error::BadFilter: return "Invalid Filter Expression";
    case error::AlreadyOpen: return "File Already Open";
    case error::DriverError: return "File System Error";
    default: return "Unknown Error";
    }
}

}  // namespace velloran
