#pragma once
// The one error type of the core. Its message is what the user sees (a MuPDF or qpdf
// message passed through unchanged, or one of the program's own texts).

#include <QString>
#include <stdexcept>

namespace folvio {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

// A long operation that the user cancelled ends with this; callers treat it as silence,
// not as a failure to report.
class CancelledError : public Error {
public:
    CancelledError() : Error("cancelled") {}
};

}  // namespace folvio
