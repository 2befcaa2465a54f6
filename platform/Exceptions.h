#pragma once
// The exception family every failure of the program derives from. Each carries a
// display message; the texts of the standard errors are fixed because users and the
// tests see them verbatim.

#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString& GetMessage() const { return FMessage; }
    // UTF-8 copy of the message, for std::exception users.
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// "Out of memory": what the user is shown where an action of theirs ran out of memory
// (std::bad_alloc).
QString OutOfMemoryMessage();

// Silent abort: ends an operation without anything being reported to the user.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// "List index out of bounds (%d)"
class EListError : public Exception {
public:
    explicit EListError(qint64 index);
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// "Stream read error"
class EReadError : public EStreamError {
public:
    EReadError();
};

// "Stream write error"
class EWriteError : public EStreamError {
public:
    EWriteError();
};

class EFileStreamError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// "Cannot open file "%s". %s" — the file name and the system's reason.
class EFOpenError : public EFileStreamError {
public:
    EFOpenError(const QString& fileName, const QString& reason);
};

// "Cannot create file "%s". %s"
class EFCreateError : public EFileStreamError {
public:
    EFCreateError(const QString& fileName, const QString& reason);
};

// Text that could not be converted to a number; the message names the text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
