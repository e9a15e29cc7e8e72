// Outcome of loading or saving a file: success, or a message for the operator that
// says what went wrong and where (file, line). A plain value: any thread.
#pragma once

#include <QString>

namespace zelvanor {

struct FileResult {
    bool ok = true;
    QString message;

    static FileResult Success() { return {}; }
    static FileResult Failure(QString why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

} // namespace zelvanor
